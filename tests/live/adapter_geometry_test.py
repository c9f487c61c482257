"""The live views and the captures under any geometry an adapter may claim,
and short of memory, in each display mode (none, the terminal in a
pseudo-terminal, the window under Xvfb).

- Mode 112h with a pitch smaller than a row, an odd pitch, pitch 0 or
  65535 x 65535 pixels: the run ends with 0 and the picture of the same
  card headless; a sanitizer build reports nothing. The window shows what
  the capture of each wait shows.
- A view or a capture beyond its 256 MB, or beyond what the machine gives
  (an address-space limit from 8 MB up): one `glinto:` line for the view,
  one for the captures, and the run goes on without them to its normal end
  (or, below what the run itself needs, ends with code 2 and one line, as
  headless).
"""
import os
import struct
import subprocess

import pytest

from conftest import Terminal, environment, read, subfolder

MB = 1 << 20


def build_uses_sanitizer(build):
    """Sanitizer runtimes reserve terabytes of address space: no limit fits."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        cache = f.read()
    return any("%s:BOOL=ON" % name in cache for name in ("GLINTO_SANITIZE", "GLINTO_TSAN"))


def card(build, folder, width, height, pitch):
    """The default card recorded by vberec, with mode 112h of the given
    size and pitch."""
    record = subfolder(folder, "record-%dx%d-%d" % (width, height, pitch))
    subprocess.run([os.path.join(build, "vberec")], cwd=record, check=True, timeout=60,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   env=environment({"GLINTO_ADAPTER": "default"}))
    path = os.path.join(record, "ADAPTER.VBE")
    data = bytearray(read(path))
    at = 2 + 256  # after the controller: entries of number, status, 256 bytes
    while struct.unpack_from("<H", data, at)[0] != 0x112:
        assert struct.unpack_from("<H", data, at)[0] != 0xFFFF, "no mode 112h in the recording"
        at += 260
    # BytesPerScanLine, XResolution and YResolution of the ModeInfoBlock.
    struct.pack_into("<HHH", data, at + 4 + 16, pitch, width, height)
    with open(path, "wb") as f:
        f.write(data)
    return path


def stderr_lines(err):
    return [l for l in err.decode(errors="replace").splitlines() if l]


def headless(children, glinto, folder, extra, limit=None):
    proc = children.start([glinto], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, preexec=address_limit(limit),
                          env=environment(dict(extra, GLINTO_DISPLAY="none")))
    out, err = proc.communicate(b"\n\n\n", timeout=120)
    return proc.returncode, out, err


def address_limit(limit):
    if limit is None:
        return None
    import resource
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def in_terminal(children, glinto, folder, extra, limit=None):
    """A run in a pseudo-terminal: ENTER at the prompt and at each wait, once
    its status line is drawn (or, without the view, once the program waits
    for input)."""
    extra = dict(extra, GLINTO_DISPLAY="terminal", TERM="xterm", COLORTERM="truecolor")
    command = [glinto]
    if limit is not None:  # the shell's own limit, passed on to the program it becomes
        command = ["/bin/sh", "-c", 'ulimit -v %d && exec "$0"' % (limit // 1024), glinto]
    return Terminal(children, command, folder, environment(extra), (100, 40))


def drive_terminal(term, view=True):
    """Types ENTER at the prompt and at each wait once its status line is
    drawn; without a view, the three at once."""
    if not view:
        term.type(b"\n\n\n")
        return term.finish(120)
    term.until(lambda o: b"Press ENTER" in o, 60)
    term.type(b"\n")
    for wait in (2, 3):
        term.until(lambda o: o.count(b"press ENTER to go on") >= wait - 1, 60)
        term.type(b"\n")
    return term.finish(120)


GEOMETRIES = [
    pytest.param(640, 480, 1280, id="pitch 1280 at 640 pixels"),
    pytest.param(640, 480, 1283, id="odd pitch 1283"),
    pytest.param(640, 480, 3, id="pitch 3: rows overlap"),
    pytest.param(640, 480, 0, id="pitch 0"),
    pytest.param(65535, 65535, 1920, id="65535 x 65535 at pitch 1920"),
]


@pytest.mark.parametrize("width, height, pitch", GEOMETRIES)
def test_terminal_under_odd_geometry(check, children, folder, build, glinto, width, height,
                                     pitch):
    adapter = card(build, folder, width, height, pitch)
    quiet, live = subfolder(folder, "quiet"), subfolder(folder, "live")
    code, _, err = headless(children, glinto, quiet, {"GLINTO_ADAPTER": adapter})
    check(code == 0 and err == b"", "headless run ends with 0, silent (%s, %r)" % (code, err))
    term = in_terminal(children, glinto, live, {"GLINTO_ADAPTER": adapter,
                                                "GLINTO_CAPTURE": live})
    code, err = drive_terminal(term, view=width != 65535)
    check(code == 0, "terminal run ends with 0 (got %s): %r" % (code, err[-400:]))
    lines = stderr_lines(err)
    if width == 65535:
        check(len(lines) == 2 and lines[0].startswith("glinto: the live view of 65535 x 65535 "
                                                      "pixels would need 24576 MB") and
              lines[1].startswith("glinto: a capture of 65535 x 65535 pixels would need"),
              "one line for the view, one for the captures: %s" % lines)
    else:
        check(lines == [], "nothing on standard error: %s" % lines)
        check("\u2580".encode() in term.out, "the picture is drawn")
        check(term.echo_after, "echo is back")
    check(read(os.path.join(live, "GLINTO.BMP")) == read(os.path.join(quiet, "GLINTO.BMP")),
          "GLINTO.BMP is that of the headless run")


@pytest.mark.parametrize("width, height, pitch", GEOMETRIES)
def test_window_under_odd_geometry(check, children, folder, build, glinto, probe, x_server,
                                   width, height, pitch):
    adapter = card(build, folder, width, height, pitch)
    quiet, live = subfolder(folder, "quiet"), subfolder(folder, "live")
    code, _, _ = headless(children, glinto, quiet, {"GLINTO_ADAPTER": adapter})
    check(code == 0, "headless run ends with 0")
    env = environment({"GLINTO_ADAPTER": adapter, "GLINTO_CAPTURE": live,
                       "GLINTO_DISPLAY": "window", "DISPLAY": x_server.display})
    proc = children.start([glinto], cwd=live, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env)
    proc.stdin.write(b"\n")
    proc.stdin.flush()
    probe_env = environment({"DISPLAY": x_server.display})
    for wait in (2, 3):
        if width == 65535:
            break
        found = subprocess.run([probe, "find", "(wait %d)" % wait, "60000"], capture_output=True,
                               text=True, timeout=90, env=probe_env)
        window = found.stdout.strip()
        if not check(found.returncode == 0 and window, "window says wait %d" % wait):
            break
        png = os.path.join(live, "wait-%d.png" % wait)
        same = subprocess.run([probe, "compare", window, png, "1"], capture_output=True,
                              text=True, timeout=90, env=probe_env)
        check(same.returncode == 0, "the window at wait %d is its capture %s"
              % (wait, same.stderr.strip()))
        proc.stdin.write(b"\n")
        proc.stdin.flush()
    out, err = proc.communicate(b"\n\n" if width == 65535 else b"", timeout=120)
    check(proc.returncode == 0, "window run ends with 0 (got %s): %r" % (proc.returncode,
                                                                          err[-400:]))
    lines = stderr_lines(err)
    if width == 65535:
        check(len(lines) == 2 and "live view of 65535 x 65535" in lines[0] and
              "capture of 65535 x 65535" in lines[1], "a line each: %s" % lines)
    else:
        check(lines == [], "nothing on standard error: %s" % lines)
    check(read(os.path.join(live, "GLINTO.BMP")) == read(os.path.join(quiet, "GLINTO.BMP")),
          "GLINTO.BMP is that of the headless run")


def check_limited_run(check, what, code, err, folder, picture):
    """Either the run's normal end with at most one line for the view and
    one for the captures, or the refusal of a run that cannot even set up
    its adapter (exit 2, one line, nothing written)."""
    lines = stderr_lines(err)
    bmp = os.path.join(folder, "GLINTO.BMP")
    written = os.path.exists(bmp) and read(bmp) == picture
    captures = [l for l in lines if "capture" in l]
    normal = code == 0 and written and len(captures) <= 1 and len(lines) - len(captures) <= 1
    refused = code == 2 and not os.path.exists(bmp) and len(lines) == 1
    check((normal or refused) and all(l.startswith("glinto: ") for l in lines),
          "%s: exit %s, picture %s, %s" % (what, code, written, lines))
    return normal


LIMITS_MB = list(range(8, 49, 2))


@pytest.mark.parametrize("display", ["none", "terminal", "window"])
def test_short_of_memory(check, children, folder, build, glinto, x_server, display):
    if build_uses_sanitizer(build):
        pytest.skip("a sanitizer build cannot run under an address-space limit")
    plain = subfolder(folder, "plain")
    code, _, _ = headless(children, glinto, plain, {})
    assert code == 0
    picture = read(os.path.join(plain, "GLINTO.BMP"))
    # The window needs SDL and Xlib besides; the terminal a thread.
    limits = LIMITS_MB if display != "window" else list(range(30, 121, 3))
    normal = 0
    for mb in limits:
        run = subfolder(folder, "%s-%d" % (display, mb))
        if display == "terminal":
            term = in_terminal(children, glinto, run, {"GLINTO_CAPTURE": run}, mb * MB)
            code, err = drive_terminal(term, view=False)
        else:
            extra = {"GLINTO_CAPTURE": run}
            if display == "window":
                extra.update(GLINTO_DISPLAY="window", DISPLAY=x_server.display)
            proc = children.start([glinto], cwd=run, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  preexec=address_limit(mb * MB),
                                  env=environment(dict({"GLINTO_DISPLAY": "none"}, **extra)))
            _, err = proc.communicate(b"\n\n\n", timeout=120)
            code = proc.returncode
        normal += check_limited_run(check, "%s under %d MB" % (display, mb), code, err, run,
                                    picture)
    check(normal > len(limits) // 2, "most limits let the run end normally (%d of %d)"
          % (normal, len(limits)))
