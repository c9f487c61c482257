#!/usr/bin/env python3
"""The live window under an X server (DISPLAY must be set).

usage: window_test.py GLINTO X11_PROBE

- At each wait in graphics mode the window shows exactly the capture of that
  wait (scale 1), and after the user enlarges it, the same picture at a whole
  scale, centred on black. Standard output, GLINTO.BMP and the captures are
  byte for byte those of a headless run.
- Closing the window at a wait, while tracing or while the file is written
  ends the run with exit code 130, back in text mode, with no file left.
"""
import os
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


def probe(*args, timeout=30):
    return subprocess.run([PROBE, *args], capture_output=True, text=True, timeout=timeout)


def find(title, timeout_ms=20000):
    r = probe("find", title, str(timeout_ms))
    return r.stdout.strip() if r.returncode == 0 else None


def start(folder, display, capture=True, server=True):
    env = {"PATH": "/usr/bin:/bin", "GLINTO_DISPLAY": display}
    for keep in ("DISPLAY", "TSAN_OPTIONS", "ASAN_OPTIONS", "XAUTHORITY")[0 if server else 1:]:
        if keep in os.environ:
            env[keep] = os.environ[keep]
    if capture:
        env["GLINTO_CAPTURE"] = folder
    return subprocess.Popen([GLINTO], cwd=folder, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def enter(proc):
    proc.stdin.write(b"\n")
    proc.stdin.flush()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def headless(folder):
    proc = start(folder, "none")
    out, err = proc.communicate(b"\n\n\n", timeout=60)
    return proc.returncode, out


def shown_run():
    with tempfile.TemporaryDirectory() as base:
        quiet, live = os.path.join(base, "quiet"), os.path.join(base, "live")
        os.mkdir(quiet)
        os.mkdir(live)
        code, quiet_out = headless(quiet)
        check(code == 0, "headless run ends with 0")

        proc = start(live, "window")
        enter(proc)  # the prompt in text mode
        for wait in (2, 3):
            window = find("(wait %d)" % wait)
            check(window is not None, "window says wait %d" % wait)
            if window is None:
                break
            png = os.path.join(live, "wait-%d.png" % wait)
            r = probe("compare", window, png)
            check(r.returncode == 0, "window at wait %d equals its capture at scale 1 %s"
                  % (wait, r.stderr.strip()))
            if wait == 3:
                # Enlarged to a little more than twice: scale 2, centred.
                probe("resize", window, "1300", "1000")
                time.sleep(0.5)
                r = probe("compare", window, png, "2")
                check(r.returncode == 0, "enlarged window shows the picture at scale 2 %s"
                      % r.stderr.strip())
            enter(proc)
        out, err = proc.communicate(timeout=60)
        check(proc.returncode == 0, "window run ends with 0 (got %s)" % proc.returncode)
        check(out == quiet_out, "standard output is that of the headless run")
        check(err == b"", "nothing on standard error: %r" % err[:200])
        for name in ("GLINTO.BMP", "wait-2.png", "wait-3.png"):
            a, b = os.path.join(quiet, name), os.path.join(live, name)
            check(os.path.exists(b) and read(a) == read(b), name + " is that of the headless run")
        check(find("glinto", 300) is None, "the window is gone after the run")


def closed_run(moment):
    """Closes the window at `moment`: 'wait 2', 'wait 3', 'tracing' or 'saving'."""
    with tempfile.TemporaryDirectory() as folder:
        proc = start(folder, "window", capture=False)
        enter(proc)
        window = find("(wait 2)")
        check(window is not None, "window opens (%s)" % moment)
        if window is None:
            proc.kill()
            proc.wait()
            return
        if moment != "wait 2":
            enter(proc)
        if moment in ("wait 3", "saving"):
            find("(wait 3)")
        if moment == "saving":
            enter(proc)
        probe("close", window)
        # Standard input stays open: the run must end by itself.
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        out = proc.stdout.read()
        left = sorted(os.listdir(folder))
        if moment == "saving" and proc.returncode == 0:
            # The file was complete before the close reached the program.
            check(left == ["GLINTO.BMP"], "a run that finished keeps only its file: %s" % left)
            return
        check(proc.returncode == 130, "closing at %s ends with 130 (got %s)"
              % (moment, proc.returncode))
        check(left == [], "closing at %s leaves no file: %s" % (moment, left))
        check(find("glinto", 300) is None, "the window is gone after closing at " + moment)
        check(out.endswith(b"Press ENTER"), "nothing more on standard output after closing")


def unknown_value():
    with tempfile.TemporaryDirectory() as folder:
        proc = start(folder, "windw", capture=False)
        out, err = proc.communicate(b"\n\n\n", timeout=30)
        check(proc.returncode == 2, "an unknown GLINTO_DISPLAY ends with 2")
        check(out == b"" and err.count(b"\n") == 1 and b"GLINTO_DISPLAY" in err,
              "one line on standard error and nothing else: %r" % err)
        check(os.listdir(folder) == [], "no file after an unknown GLINTO_DISPLAY")


def no_server():
    with tempfile.TemporaryDirectory() as folder:
        code, quiet_out = headless(folder)
        proc = start(folder, "window", capture=False, server=False)
        out, err = proc.communicate(b"\n\n\n", timeout=60)
        check(proc.returncode == 0 and out == quiet_out,
              "window without a display server: the headless run")
        check(err.count(b"\n") == 1 and b"no window" in err, "and one note: %r" % err)


shown_run()
for moment in ("wait 2", "wait 3", "tracing", "saving"):
    closed_run(moment)
unknown_value()
no_server()
print("window tests: %d failed" % len(failures))
sys.exit(1 if failures else 0)
