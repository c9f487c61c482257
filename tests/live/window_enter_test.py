#!/usr/bin/env python3
"""ENTER typed into the live window, under an X server (DISPLAY must be set),
with synthetic key events from xdotool.

usage: window_enter_test.py GLINTO X11_PROBE

- Return or keypad Enter pressed in the window ends a wait as a line of
  standard input does, and the title says so; other keys do nothing. Each
  ENTER, from the window or from standard input, ends one wait: one press
  ends one wait, and two ENTERs (one from each, or two presses while
  tracing) end two.
- A line half typed on standard input (a pipe, or a terminal) when the
  window's ENTER ends a wait stays for a later wait, which its line end
  ends; nothing after that line is read.
- Standard output and GLINTO.BMP are those of a headless run.
"""
import os
import pty
import subprocess
import sys
import tempfile
import time

GLINTO, PROBE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def find(title, timeout_ms=60000):
    r = subprocess.run([PROBE, "find", title, str(timeout_ms)], capture_output=True, text=True,
                       timeout=timeout_ms / 1000 + 10)
    return r.stdout.strip() if r.returncode == 0 else None


def title(window):
    r = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                       timeout=10)
    return r.stdout.strip()


def press(window, *keys):
    """Key presses into the window, as a user's: the window takes the focus,
    then the X server's test extension sends the keys."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
    subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True, timeout=10)


def environment(extra=None):
    env = {"PATH": "/usr/bin:/bin"}
    for keep in ("DISPLAY", "XAUTHORITY", "TSAN_OPTIONS", "ASAN_OPTIONS"):
        if keep in os.environ:
            env[keep] = os.environ[keep]
    env.update(extra or {})
    return env


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Run:
    """glinto with the window, its standard input a pipe whose read end the
    test keeps (to see what is left unread) or a terminal."""

    def __init__(self, folder, terminal=False):
        self.folder = folder
        if terminal:
            self.master, stdin = pty.openpty()  # canonical mode: lines
            self.keep = None
        else:
            stdin, self.master = os.pipe()
            self.keep = os.dup(stdin)
        self.proc = subprocess.Popen([GLINTO], cwd=folder, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     env=environment({"GLINTO_DISPLAY": "window"}))
        os.close(stdin)

    def type(self, text):
        os.write(self.master, text)

    def running_after(self, seconds):
        time.sleep(seconds)
        return self.proc.poll() is None

    def finish(self, seconds=30):
        """Waits for the end with standard input still open."""
        try:
            out, err = self.proc.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        left = b""
        os.close(self.master)
        if self.keep is not None:
            while True:
                chunk = os.read(self.keep, 4096)
                if not chunk:
                    break
                left += chunk
            os.close(self.keep)
        return self.proc.returncode, out, err, left

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.finish(5)


def headless(folder):
    r = subprocess.run([GLINTO], cwd=folder, input=b"\n\n\n", capture_output=True, timeout=60,
                       env=environment({"GLINTO_DISPLAY": "none"}))
    return r.stdout, read(os.path.join(folder, "GLINTO.BMP"))


def same_as_headless(label, result, folder, reference):
    code, out, err, _ = result
    check(code == 0, label + ": ends with 0 (got %s)" % code)
    check(out == reference[0], label + ": standard output is that of the headless run")
    check(err == b"", label + ": nothing on standard error: %r" % err[:200])
    path = os.path.join(folder, "GLINTO.BMP")
    check(os.path.exists(path) and read(path) == reference[1],
          label + ": GLINTO.BMP is that of the headless run")


def window_alone(base, reference):
    label = "window ENTERs alone"
    folder = os.path.join(base, "alone")
    os.mkdir(folder)
    run = Run(folder)
    run.type(b"\n")  # the prompt, in text mode: no window yet
    window = find("(wait 2)")
    check(window is not None, label + ": the window says wait 2")
    if window is None:
        return run.kill()
    name = title(window)
    check("press ENTER here or in the terminal" in name, label + ": the title says so: " + name)
    press(window, "a", "space", "Escape")
    check(find("(wait 3)", 700) is None and run.proc.poll() is None,
          label + ": other keys end no wait")
    press(window, "Return")
    window = find("(wait 3)")
    check(window is not None, label + ": Return in the window ends wait 2")
    if window is None:
        return run.kill()
    check(run.running_after(0.5) and not os.path.exists(os.path.join(folder, "GLINTO.BMP")),
          label + ": one press ends one wait")
    press(window, "KP_Enter")
    result = run.finish()
    same_as_headless(label + ", keypad Enter at wait 3", result, folder, reference)
    check(result[3] == b"", label + ": standard input untouched")


def half_line(base, reference, terminal):
    label = "a line half typed in a %s" % ("terminal" if terminal else "pipe")
    folder = os.path.join(base, "half-terminal" if terminal else "half-pipe")
    os.mkdir(folder)
    run = Run(folder, terminal)
    run.type(b"\n")
    window = find("(wait 2)")
    check(window is not None, label + ": the window says wait 2")
    if window is None:
        return run.kill()
    run.type(b"half a line")
    time.sleep(0.3)  # time enough for the program to read what it may
    press(window, "Return")
    window = find("(wait 3)")
    check(window is not None, label + ": Return in the window ends wait 2")
    if window is None:
        return run.kill()
    check(run.running_after(0.7), label + ": the half line does not end wait 3")
    run.type(b", and its end\n" + (b"" if terminal else b"after the run\n"))
    result = run.finish()
    same_as_headless(label + ": its line end ends wait 3", result, folder, reference)
    if not terminal:
        check(result[3] == b"after the run\n",
              label + ": nothing after the line is read: %r left" % result[3])


def two_enters(base, reference, keys_only):
    label = ("two presses while tracing" if keys_only
             else "one ENTER from the window, one from standard input")
    folder = os.path.join(base, "keys" if keys_only else "both")
    os.mkdir(folder)
    run = Run(folder)
    run.type(b"\n")
    window = find("(wait 2)")
    check(window is not None, label + ": the window says wait 2")
    if window is None:
        return run.kill()
    if keys_only:
        press(window, "Return", "Return")  # the second while the picture is traced
    else:
        press(window, "Return")
        run.type(b"\n")
    result = run.finish()
    same_as_headless(label + ": they end waits 2 and 3", result, folder, reference)
    check(result[3] == b"", label + ": nothing left unread")


with tempfile.TemporaryDirectory() as base:
    quiet = os.path.join(base, "quiet")
    os.mkdir(quiet)
    reference = headless(quiet)
    window_alone(base, reference)
    half_line(base, reference, terminal=False)
    half_line(base, reference, terminal=True)
    two_enters(base, reference, keys_only=False)
    two_enters(base, reference, keys_only=True)
print("window ENTER tests: %d failed" % len(failures))
sys.exit(1 if failures else 0)
