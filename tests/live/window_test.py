"""The live window under an X server of the tests' own.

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
import signal
import subprocess

import pytest

from conftest import (environment, read, stopped_in_fsync, strace, subfolder, traced, until)


@pytest.fixture
def x(probe, x_server):
    return X(probe, x_server.display)


class X:
    """The probe, on one X server."""

    def __init__(self, probe, display):
        self.probe, self.display = probe, display

    def run(self, *args, timeout=90):
        return subprocess.run([self.probe, *args], capture_output=True, text=True,
                              timeout=timeout, env=environment({"DISPLAY": self.display}))

    def find(self, title, timeout_ms=60000):
        r = self.run("find", title, str(timeout_ms))
        return r.stdout.strip() if r.returncode == 0 else None

    def compare(self, window, png, scale="1", seconds=0):
        """Until the window shows `png` at `scale`, for up to `seconds`."""
        last = []
        def same():
            r = self.run("compare", window, png, scale)
            last[:] = [r]
            return r.returncode == 0
        until(same, seconds, pause=0.02)
        return last[0]


def start(children, folder, display, x_display=None, capture=True, wrapper=()):
    extra = {"GLINTO_DISPLAY": display}
    if x_display:
        extra["DISPLAY"] = x_display
    if capture:
        extra["GLINTO_CAPTURE"] = folder
    return children.start([*wrapper, children.glinto], cwd=folder, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=environment(extra, keep=("TSAN_OPTIONS", "ASAN_OPTIONS",
                                                       "XAUTHORITY")))


@pytest.fixture
def run(children, glinto):
    children.glinto = glinto
    return lambda *a, **k: start(children, *a, **k)


def enter(proc):
    proc.stdin.write(b"\n")
    proc.stdin.flush()


def headless(run, folder):
    proc = run(folder, "none")
    out, _ = proc.communicate(b"\n\n\n", timeout=120)
    return proc.returncode, out


def ended(proc, seconds=90):
    try:
        proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def test_shown_run(check, run, folder, x):
    quiet, live = subfolder(folder, "quiet"), subfolder(folder, "live")
    code, quiet_out = headless(run, quiet)
    check(code == 0, "headless run ends with 0")
    proc = run(live, "window", x.display)
    enter(proc)  # the prompt in text mode
    for wait in (2, 3):
        window = x.find("(wait %d)" % wait)
        if not check(window is not None, "window says wait %d" % wait):
            break
        png = os.path.join(live, "wait-%d.png" % wait)
        r = x.compare(window, png)
        check(r.returncode == 0, "window at wait %d equals its capture at scale 1 %s"
              % (wait, r.stderr.strip()))
        if wait == 3:
            # Enlarged to a little more than twice: scale 2, centred, once
            # the program has drawn the new size.
            x.run("resize", window, "1300", "1000")
            r = x.compare(window, png, "2", seconds=60)
            check(r.returncode == 0, "enlarged window shows the picture at scale 2 %s"
                  % r.stderr.strip())
        enter(proc)
    out, err = proc.communicate(timeout=90)
    check(proc.returncode == 0, "window run ends with 0 (got %s)" % proc.returncode)
    check(out == quiet_out, "standard output is that of the headless run")
    check(err == b"", "nothing on standard error: %r" % err[:200])
    for name in ("GLINTO.BMP", "wait-2.png", "wait-3.png"):
        a, b = os.path.join(quiet, name), os.path.join(live, name)
        check(os.path.exists(b) and read(a) == read(b), name + " is that of the headless run")
    check(x.find("glinto", 300) is None, "the window is gone after the run")


@pytest.mark.parametrize("moment", ["wait 2", "wait 3", "tracing", "saving"])
def test_closed(check, run, folder, x, moment):
    """Closes the window at `moment`."""
    proc = run(folder, "window", x.display, capture=False)
    enter(proc)
    window = x.find("(wait 2)")
    assert check(window is not None, "window opens")
    if moment != "wait 2":
        enter(proc)
    if moment in ("wait 3", "saving"):
        x.find("(wait 3)")
    if moment == "saving":
        enter(proc)
    x.run("close", window)
    # Standard input stays open: the run must end by itself.
    ended(proc)
    out = proc.stdout.read()
    left = sorted(os.listdir(folder))
    if moment == "saving" and proc.returncode == 0:
        # The file was complete before the close reached the program.
        check(left == ["GLINTO.BMP"], "a run that finished keeps only its file: %s" % left)
        return
    check(proc.returncode == 130, "closing ends with 130 (got %s)" % proc.returncode)
    check(left == [], "closing leaves no file: %s" % left)
    check(x.find("glinto", 300) is None, "the window is gone after closing")
    check(out.endswith(b"Press ENTER"), "nothing more on standard output after closing")


def test_unknown_value(check, run, folder):
    proc = run(folder, "windw", capture=False)
    out, err = proc.communicate(b"\n\n\n", timeout=60)
    check(proc.returncode == 2, "an unknown GLINTO_DISPLAY ends with 2")
    check(out == b"" and err.count(b"\n") == 1 and b"GLINTO_DISPLAY" in err,
          "one line on standard error and nothing else: %r" % err)
    check(os.listdir(folder) == [], "no file after an unknown GLINTO_DISPLAY")


def test_no_server(check, run, folder):
    code, quiet_out = headless(run, folder)
    proc = run(folder, "window", capture=False)
    out, err = proc.communicate(b"\n\n\n", timeout=120)
    check(proc.returncode == 0 and out == quiet_out,
          "window without a display server: the headless run")
    check(err.count(b"\n") == 1 and b"no window" in err, "and one note: %r" % err)


@pytest.mark.signals
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT], ids=lambda s: s.name)
def test_signal_in_the_save(check, run, folder, x, sig):
    older = os.path.join(folder, "GLINTO.BMP")
    with open(older, "wb") as f:
        f.write(b"an older picture")
    proc = run(folder, "window", x.display, capture=False,
               wrapper=strace("inject=fsync:signal=%d:when=1" % sig))
    enter(proc)
    check(x.find("(wait 2)") is not None, "window at wait 2")
    enter(proc)
    check(x.find("(wait 3)") is not None, "window at wait 3")
    enter(proc)
    ended(proc)
    check(proc.returncode == -sig, "ends the run as the signal does (got %s)" % proc.returncode)
    check(os.listdir(folder) == ["GLINTO.BMP"] and read(older) == b"an older picture",
          "no temporary file, the older picture as it was: %s" % sorted(os.listdir(folder)))
    check(x.find("glinto", 300) is None, "the window is gone")


@pytest.mark.parametrize("moment", ["wait 2", "tracing", "saving", "xkill"])
def test_server_lost(check, run, folder, probe, own_x_server, moment):
    """The X server goes at `moment`: 'wait 2', 'tracing', 'saving' (it ends)
    or 'xkill' (it drops the window's client at wait 3)."""
    own = X(probe, own_x_server.display)
    quiet, live = subfolder(folder, "quiet"), subfolder(folder, "live")
    _, quiet_out = headless(run, quiet)
    # In the save, strace holds the sync of the finished file for five
    # seconds: the server ends while the program is held there.
    wrapper = strace("inject=fsync:delay_enter=5000000:when=1") if moment == "saving" else ()
    proc = run(live, "window", own.display, capture=False, wrapper=wrapper)
    enter(proc)
    window = own.find("(wait 2)")
    check(window is not None, "window at wait 2")
    if moment == "wait 2":
        own_x_server.end()
    elif moment == "tracing":
        enter(proc)
        own_x_server.end()
    elif moment == "xkill":
        enter(proc)
        window = own.find("(wait 3)")
        own.run("kill", window or "0")
    elif moment == "saving":
        program = traced(proc)
        enter(proc)
        own.find("(wait 3)")
        enter(proc)
        check(until(lambda: stopped_in_fsync(program)), "the finished file is being synced")
        own_x_server.end()
        check(stopped_in_fsync(program), "the server ended while the file was synced")
    try:
        out, err = proc.communicate(b"\n\n\n", timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    check(proc.returncode == 0, "the run ends with 0 (got %s)" % proc.returncode)
    check(out == quiet_out, "standard output of the headless run")
    check(err.count(b"\n") == 1 and b"display server" in err,
          "one line on standard error: %r" % err[-300:])
    picture = os.path.join(live, "GLINTO.BMP")
    check(os.listdir(live) == ["GLINTO.BMP"] and
          read(picture) == read(os.path.join(quiet, "GLINTO.BMP")),
          "GLINTO.BMP is that of the headless run, nothing else: %s" % sorted(os.listdir(live)))
