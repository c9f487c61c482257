#!/usr/bin/env python3
"""The live window under an X server (DISPLAY must be set).

usage: window_test.py GLINTO X11_PROBE

- At each wait in graphics mode the window shows exactly the capture of that
  wait (scale 1), and after the user enlarges it, the same picture at a whole
  scale, centred on black. Standard output, GLINTO.BMP and the captures are
  byte for byte those of a headless run.
- Closing the window at a wait, while tracing or while the file is written
  ends the run with exit code 130, back in text mode, with no file left.
- A signal in the middle of the save ends the run as the signal does, with
  no temporary file and the older picture as it was.
- Losing the X server (it ends, or the server drops the window's client as
  xkill does) at a wait, while tracing or while the file is written: one
  line on standard error and the run goes on headless to its normal end.
"""
import os
import shutil
import signal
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


def find(title, timeout_ms=60000):
    r = probe("find", title, str(timeout_ms))
    return r.stdout.strip() if r.returncode == 0 else None


def start(folder, display, capture=True, server=True, wrapper=(), x_display=None):
    env = {"PATH": "/usr/bin:/bin", "GLINTO_DISPLAY": display}
    for keep in ("DISPLAY", "TSAN_OPTIONS", "ASAN_OPTIONS", "XAUTHORITY")[0 if server else 1:]:
        if keep in os.environ:
            env[keep] = os.environ[keep]
    if x_display:
        env["DISPLAY"] = x_display
    if capture:
        env["GLINTO_CAPTURE"] = folder
    return subprocess.Popen([*wrapper, GLINTO], cwd=folder, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def strace(inject):
    """strace with `inject` on fsync, which the save calls once the whole
    picture is written and before the rename."""
    tool = shutil.which("strace", path="/usr/bin:/bin")
    if not tool:
        raise SystemExit("window tests need strace (scripts/live_test.sh installs it)")
    return [tool, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", inject]


class OwnServer:
    """An X server of this test's own, to be ended at will."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as f:
            number = f.readline().strip()
        self.display = ":" + number.decode()

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=30)


def find_on(display, title, timeout_ms=60000):
    env = dict(os.environ, DISPLAY=display)
    r = subprocess.run([PROBE, "find", title, str(timeout_ms)], capture_output=True, text=True,
                       timeout=60, env=env)
    return r.stdout.strip() if r.returncode == 0 else None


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


def signal_in_the_save(sig):
    name = signal.Signals(sig).name
    with tempfile.TemporaryDirectory() as folder:
        older = os.path.join(folder, "GLINTO.BMP")
        with open(older, "wb") as f:
            f.write(b"an older picture")
        proc = start(folder, "window", capture=False,
                     wrapper=strace("inject=fsync:signal=%d:when=1" % sig))
        enter(proc)
        check(find("(wait 2)") is not None, name + " in the save: window at wait 2")
        enter(proc)
        check(find("(wait 3)") is not None, name + " in the save: window at wait 3")
        enter(proc)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        check(proc.returncode == -sig, "%s in the save ends the run as the signal does (got %s)"
              % (name, proc.returncode))
        with open(older, "rb") as f:
            check(os.listdir(folder) == ["GLINTO.BMP"] and f.read() == b"an older picture",
                  name + " in the save: no temporary file, the older picture as it was: %s"
                  % sorted(os.listdir(folder)))
        check(find("glinto", 300) is None, name + " in the save: the window is gone")


def server_lost(moment):
    """The X server goes at `moment`: 'wait 2', 'tracing', 'saving' (it ends)
    or 'xkill' (it drops the window's client at wait 3)."""
    with tempfile.TemporaryDirectory() as base:
        quiet, live = os.path.join(base, "quiet"), os.path.join(base, "live")
        os.mkdir(quiet)
        os.mkdir(live)
        _, quiet_out = headless(quiet)
        server = OwnServer()
        try:
            # In the save, the sync of the finished file waits two seconds.
            wrapper = strace("inject=fsync:delay_enter=2000000:when=1") if moment == "saving" else ()
            proc = start(live, "window", capture=False, wrapper=wrapper, x_display=server.display)
            enter(proc)
            window = find_on(server.display, "(wait 2)")
            check(window is not None, "lost server (%s): window at wait 2" % moment)
            if moment == "wait 2":
                server.end()
            elif moment == "tracing":
                enter(proc)
                server.end()
            elif moment == "xkill":
                enter(proc)
                window = find_on(server.display, "(wait 3)")
                env = dict(os.environ, DISPLAY=server.display)
                subprocess.run([PROBE, "kill", window or "0"], timeout=30, env=env)
            elif moment == "saving":
                enter(proc)
                find_on(server.display, "(wait 3)")
                enter(proc)
                complete = lambda: any(n.startswith(".glinto-") and
                                       os.path.getsize(os.path.join(live, n)) == 921654
                                       for n in os.listdir(live))
                end = time.time() + 60
                while not complete() and time.time() < end:
                    time.sleep(0.005)
                check(complete(), "lost server (saving): the file is being synced")
                server.end()
            try:
                out, err = proc.communicate(b"\n\n\n", timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, err = proc.communicate()
            check(proc.returncode == 0, "lost server (%s): the run ends with 0 (got %s)"
                  % (moment, proc.returncode))
            check(out == quiet_out, "lost server (%s): standard output of the headless run"
                  % moment)
            check(err.count(b"\n") == 1 and b"display server" in err,
                  "lost server (%s): one line on standard error: %r" % (moment, err[-300:]))
            picture = os.path.join(live, "GLINTO.BMP")
            check(os.listdir(live) == ["GLINTO.BMP"] and
                  read(picture) == read(os.path.join(quiet, "GLINTO.BMP")),
                  "lost server (%s): GLINTO.BMP is that of the headless run, nothing else: %s"
                  % (moment, sorted(os.listdir(live))))
        finally:
            server.end()


shown_run()
for moment in ("wait 2", "wait 3", "tracing", "saving"):
    closed_run(moment)
for sig in (signal.SIGTERM, signal.SIGINT):
    signal_in_the_save(sig)
for moment in ("wait 2", "tracing", "saving", "xkill"):
    server_lost(moment)
unknown_value()
no_server()
print("window tests: %d failed" % len(failures))
sys.exit(1 if failures else 0)
