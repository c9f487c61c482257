"""The terminal display, in a pseudo-terminal of 100 x 40 cells.

- In graphics mode the run enters the alternate screen, hides the cursor and
  draws the frame in half blocks, in 24-bit colour when COLORTERM announces
  it and in xterm's 256 colours when it does not, unless GLINTO_COLORS says
  which; what it draws at each wait is the capture of that wait, fitted into
  the terminal with every line of the plan view still visible; the typed
  ENTER is not echoed over the picture.
- A normal end and every signal that ends the run, at a wait or in the
  middle of the save, leave the alternate screen, show the cursor and give
  the terminal its echo back; a signal in the save leaves no temporary file
  and the older picture as it was.
- Ctrl-Z in a shell with job control gives the terminal back while the run
  is stopped; fg takes it again and the run goes on to its end.
- A signal just before any step of giving the terminal back (the leave
  sequence, the modes), at the end of the run, in the handler of a first
  signal, or for a stop, or of taking it again after the stop, leaves it
  whole: echo on, the main screen, the cursor shown, no frame after the
  leave sequence.
- Standard output before the picture is byte for byte the headless one; when
  standard output is not a terminal, or TERM is unset or "dumb" and nothing
  asked for the terminal, nothing of the picture is written.
"""
import os
import signal
import struct
import subprocess

import pytest

from conftest import (STRACE, Terminal, environment, read, strace, subfolder, traced,
                      waiting_for_enter)

COLUMNS, ROWS = 100, 40
ENTER_ALT, LEAVE_ALT = b"\x1b[?1049h", b"\x1b[?1049l"
HIDE, SHOW = b"\x1b[?25l", b"\x1b[?25h"
STATUS = b"press ENTER to go on"


def terminal(children, command, folder, extra, controlling=False):
    return Terminal(children, command, folder, environment(extra), (COLUMNS, ROWS), controlling)


def headless(children, glinto, folder):
    proc = children.start([glinto], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE,
                          env=environment({"GLINTO_DISPLAY": "none", "GLINTO_CAPTURE": folder}))
    out, _ = proc.communicate(b"\n\n\n", timeout=120)
    return out


CUBE = (0, 95, 135, 175, 215, 255)


def xterm(index):
    """The RGB of an xterm colour from 16 on."""
    if index >= 232:
        return (8 + 10 * (index - 232),) * 3
    index -= 16
    return CUBE[index // 36], CUBE[index // 6 % 6], CUBE[index % 6]


class Screen:
    """Replays the display's escape sequences onto a grid of cells, each an
    upper and a lower pixel."""

    def __init__(self):
        self.cells = {}
        self.row = self.column = 0
        self.fg = self.bg = None

    def feed(self, data):
        i = 0
        while i < len(data):
            if data[i] == 0x1b and data[i + 1:i + 2] == b"[":
                j = i + 2
                while not (0x40 <= data[j] <= 0x7e):
                    j += 1
                self.command(data[i + 2:j].decode(), chr(data[j]))
                i = j + 1
            elif data[i:i + 3] == "\u2580".encode():
                self.cells[(self.row, self.column)] = (self.fg or (0, 0, 0), self.bg or (0, 0, 0))
                self.column += 1
                i += 3
            else:
                i += 1

    def command(self, args, final):
        if final == "H":
            r, c = (args.split(";") + ["1", "1"])[:2]
            self.row, self.column = int(r or 1) - 1, int(c or 1) - 1
        elif final == "m":
            values = [int(v) for v in args.split(";") if v != ""] or [0]
            if values[0] == 0:
                self.fg = self.bg = None
            elif values[:2] == [38, 2]:
                self.fg = tuple(values[2:5])
            elif values[:2] == [48, 2]:
                self.bg = tuple(values[2:5])
            elif values[:2] == [38, 5]:
                self.fg = xterm(values[2])
            elif values[:2] == [48, 5]:
                self.bg = xterm(values[2])
        elif final == "J" and args == "2":
            self.cells.clear()


def read_png(path):
    """8-bit RGB, non-interlaced: the captures' kind."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b, c = prev[x], prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def compare_with_capture(check, screen, png, wait):
    width, height, rows = read_png(png)
    picture = [k for k in screen.cells if k[0] < ROWS - 1]
    top, bottom = min(r for r, _ in picture), max(r for r, _ in picture)
    left, right = min(c for _, c in picture), max(c for _, c in picture)
    w, h = right - left + 1, 2 * (bottom - top + 1)
    check(w <= COLUMNS and h <= 2 * (ROWS - 1) and abs(w / h - width / height) < 0.05,
          "wait %d: the picture fits the terminal in its shape (%dx%d)" % (wait, w, h))
    # Every cell that a line of the plan view falls in is lit too.
    lit, shown, sums, count = set(), 0, [0, 0, 0], 0
    for y in range(height):
        for x in range(width):
            pixel = rows[y][3 * x:3 * x + 3]
            for ch in range(3):
                sums[ch] += pixel[ch]
            count += 1
            if any(pixel):
                # Output pixel j stands for frame rows floor(j*H/h) up to
                # floor((j+1)*H/h), so row y falls in ceil((y+1)*h/H) - 1.
                j, i = -(-(y + 1) * h // height) - 1, -(-(x + 1) * w // width) - 1
                lit.add((top + j // 2, left + i))
    for cell in lit:
        upper, lower = screen.cells.get(cell, ((0, 0, 0), (0, 0, 0)))
        # Seen as a line, not as a faint tint: the plan's colours are bright.
        shown += max(upper) >= 64 or max(lower) >= 64
    if wait == 2:
        check(lit and shown == len(lit), "wait %d: %d of %d cells with lit pixels are lit"
              % (wait, shown, len(lit)))
        return
    # Colours in the right order: the picture's mean is the capture's.
    drawn = [0, 0, 0]
    for r in range(top, bottom + 1):
        for c in range(left, right + 1):
            for half in screen.cells.get((r, c), ((0, 0, 0), (0, 0, 0))):
                for ch in range(3):
                    drawn[ch] += half[ch]
    mean = [s / count for s in sums]
    shown_mean = [d / (w * h) for d in drawn]
    check(all(abs(a - b) < 12 for a, b in zip(mean, shown_mean)),
          "wait %d: mean colour %s is the capture's %s" % (
              wait, [round(v) for v in shown_mean], [round(v) for v in mean]))


NORMAL_RUNS = [
    pytest.param({"GLINTO_DISPLAY": "terminal", "COLORTERM": "truecolor"}, "24bit",
                 id="terminal"),
    pytest.param({"TERM": "xterm-256color"}, "256",
                 id="unset, no display server, no COLORTERM"),
    pytest.param({"GLINTO_DISPLAY": "terminal", "COLORTERM": "24bit", "GLINTO_COLORS": "256"},
                 "256", id="GLINTO_COLORS=256 over COLORTERM"),
    pytest.param({"GLINTO_DISPLAY": "terminal", "GLINTO_COLORS": "24bit"}, "24bit",
                 id="GLINTO_COLORS=24bit without COLORTERM"),
]


@pytest.mark.parametrize("extra, colours", NORMAL_RUNS)
def test_normal_run(check, children, folder, glinto, extra, colours):
    """`colours`: "24bit" or "256", what the run must draw in."""
    quiet, live = subfolder(folder, "quiet"), subfolder(folder, "live")
    report = headless(children, glinto, quiet)
    term = terminal(children, [glinto], live, dict(extra, GLINTO_CAPTURE=live))
    check(term.until(lambda o: o.endswith(b"Press ENTER")), "prompt shown")
    check(term.out == report, "the report is byte for byte the headless one")
    term.type(b"\n")
    for wait in (2, 3):
        # The status line closes the write of the wait's whole picture.
        check(term.until(lambda o: o.count(STATUS) >= wait - 1), "wait %d" % wait)
        # The terminal echoed the ENTER typed at the prompt.
        picture = term.out[len(report):].lstrip(b"\r\n")
        check(picture.startswith(ENTER_ALT) and HIDE in picture[:40],
              "alternate screen entered, cursor hidden %r" % picture[:40])
        want, other = (b"2", b"5") if colours == "24bit" else (b"5", b"2")
        check(b"\x1b[38;" + want + b";" in picture and b"\x1b[48;" + want + b";" in picture
              and b"\x1b[38;" + other + b";" not in picture and
              b"\x1b[48;" + other + b";" not in picture and "\u2580".encode() in picture,
              "half blocks in %s colours only" % colours)
        check(not term.echo(), "no echo over the picture at wait %d" % wait)
        screen = Screen()
        screen.feed(picture)
        compare_with_capture(check, screen, os.path.join(live, "wait-%d.png" % wait), wait)
        term.type(b"\n")
    code, err = term.finish()
    check(code == 0, "ends with 0 (got %s)" % code)
    tail = term.out[term.out.rfind(LEAVE_ALT):]
    check(term.out.endswith(LEAVE_ALT) and SHOW in term.out[-40:],
          "alternate screen left, cursor shown, nothing after: %r" % tail[-60:])
    check(term.echo_after and term.echo_before, "echo back on after the run")
    check(err == b"", "nothing on standard error: %r" % err[:200])
    check(read(os.path.join(quiet, "GLINTO.BMP")) == read(os.path.join(live, "GLINTO.BMP")),
          "GLINTO.BMP is that of the headless run")


def restored(check, term):
    tail = term.out[term.out.rfind(LEAVE_ALT):]
    check(term.out.endswith(LEAVE_ALT) and SHOW in term.out[-40:],
          "alternate screen left, cursor shown, nothing after: %r" % tail[-60:])
    check(term.echo_after, "echo back on after the run")


SIGNALS = ([(s, "at wait 2") for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                                       signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                                       signal.SIGALRM, signal.SIGXCPU)] +
           [(s, "in the save") for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                                         signal.SIGQUIT)])


@pytest.mark.signals
@pytest.mark.parametrize("sig, moment", [pytest.param(s, m, id="%s %s" % (s.name, m))
                                         for s, m in SIGNALS])
def test_signal_ends_the_run(check, children, folder, glinto, sig, moment):
    """`sig` at wait 2, or in the save: strace sends it as the finished file
    is synced, after its last byte and before the rename."""
    older = os.path.join(folder, "GLINTO.BMP")
    with open(older, "wb") as f:
        f.write(b"an older picture")
    command = [glinto]
    if moment == "in the save":
        command = strace("inject=fsync:signal=%d:when=1" % sig) + [glinto]
    term = terminal(children, command, folder, {"GLINTO_DISPLAY": "terminal"})
    check(term.until(lambda o: o.endswith(b"Press ENTER")), "prompt shown")
    term.type(b"\n")
    check(term.until(lambda o: STATUS in o), "picture up at wait 2")
    echo_during = term.echo()
    if moment == "at wait 2":
        term.proc.send_signal(sig)
    else:
        term.type(b"\n")
        check(term.until(lambda o: o.count(STATUS) >= 2), "wait 3")
        term.type(b"\n")
    code, err = term.finish()
    check(code == -sig, "ends the run as the signal does (got %s) %r" % (code, err))
    restored(check, term)
    check(not echo_during, "echo off at the wait")
    check(os.listdir(folder) == ["GLINTO.BMP"] and read(older) == b"an older picture",
          "no temporary file, the older picture as it was: %s" % sorted(os.listdir(folder)))


@pytest.mark.signals
def test_stopped_and_continued(check, children, folder, glinto):
    """Ctrl-Z at wait 2 in a shell with job control, then fg."""
    marker = b"glinto-test: stopped"
    script = 'set -m; "$0" 2>glinto.err; echo; echo "%s"; read -r _; fg' % marker.decode()
    term = terminal(children, ["/bin/bash", "-c", script, glinto], folder,
                    {"GLINTO_DISPLAY": "terminal"}, controlling=True)
    check(term.until(lambda o: o.endswith(b"Press ENTER")), "Ctrl-Z: prompt shown")
    term.type(b"\n")
    # Echo goes off before the alternate screen is entered, long before the
    # status line.
    check(term.until(lambda o: STATUS in o), "Ctrl-Z: picture up at wait 2")
    check(not term.echo(), "Ctrl-Z: echo off at the wait")
    term.type(b"\x1a")
    check(term.until(lambda o: marker in o), "Ctrl-Z stops the run")
    before = term.out[:term.out.find(marker)]
    check(before.rfind(LEAVE_ALT) > before.rfind(ENTER_ALT) and
          SHOW in before[before.rfind(LEAVE_ALT) - 40:],
          "Ctrl-Z: alternate screen left and cursor shown while stopped")
    check(term.echo(), "Ctrl-Z: echo on while stopped")
    term.type(b"\n")  # the shell's read, then fg
    after = lambda o: o[o.find(marker):]
    check(term.until(lambda o: ENTER_ALT in after(o) and STATUS in after(o)),
          "fg: alternate screen again, the picture drawn anew with its status line")
    check(not term.echo(), "fg: echo off again")
    term.type(b"\n")
    check(term.until(lambda o: STATUS in after(o)[after(o).find(STATUS) + 1:]),
          "fg: the run goes on to wait 3")
    term.type(b"\n")
    code, _ = term.finish()
    err = read(os.path.join(folder, "glinto.err"))
    check(code == 0 and err == b"", "Ctrl-Z and fg: the run ends with 0 (got %s) %r"
          % (code, err[-200:]))
    restored(check, term)
    check(os.path.getsize(os.path.join(folder, "GLINTO.BMP")) == 921654,
          "Ctrl-Z and fg: GLINTO.BMP written")


@pytest.mark.parametrize("term_value", [None, "dumb"], ids=["TERM unset", "TERM=dumb"])
def test_terminal_that_cannot_show_it(check, children, folder, glinto, term_value):
    """With TERM unset or "dumb" the automatic choice draws nothing."""
    report = headless(children, glinto, subfolder(folder, "quiet"))
    live = subfolder(folder, "live")
    term = terminal(children, [glinto], live, {"TERM": term_value} if term_value else {})
    term.until(lambda o: o.endswith(b"Press ENTER"))
    term.type(b"\n\n\n")
    code, err = term.finish()
    shown = term.out.replace(b"\r\n", b"").replace(b"\n", b"")
    check(code == 0 and ENTER_ALT not in term.out and b"\x1b" not in term.out,
          "no terminal view (%s, %d bytes)" % (code, len(term.out)))
    check(shown == report.replace(b"\r\n", b""), "the headless report")
    check(err == b"", "nothing on standard error: %r" % err[:200])


@pytest.mark.parametrize("extra, note", [({"GLINTO_DISPLAY": "terminal"}, True), ({}, False)],
                         ids=["GLINTO_DISPLAY=terminal", "GLINTO_DISPLAY unset"])
def test_not_a_terminal(check, children, folder, glinto, extra, note):
    report = headless(children, glinto, folder)
    proc = children.start([glinto], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=environment(extra))
    out, err = proc.communicate(b"\n\n\n", timeout=120)
    check(proc.returncode == 0 and out == report,
          "output to a pipe: standard output is the headless one")
    check((err.count(b"\n") == 1) if note else err == b"",
          "output to a pipe: %s on standard error: %r" % ("one note" if note else "nothing", err))


# ------------------------------------------- a signal between the steps
#
# strace follows the program's own thread alone (no -f): the display's
# frames are not counted, so the n-th write or ioctl of the program thread is
# the same call in every run. A run without tampering finds the n of each
# step; the runs of the cases then have strace make that call fail with
# EINTR and deliver a signal as it enters: the signal arrives after the steps
# before it and before the step itself.

LEAVE = b"\x18\x1b[0m\x1b[?25h\x1b[?1049l"
ENTER = b"\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J"


def traced_command(glinto, log=None, inject=None):
    command = [STRACE, "-qq", "-xx", "-e", "trace=write,ioctl", "-o", log or "/dev/null"]
    return command + (["-e", "inject=" + inject] if inject else []) + [glinto]


def taken_to(check, term, scenario):
    """Takes the run to where its terminal is given back: `scenario` is "end"
    (the run returns to text mode), ("signal", SIG) (SIG at wait 2) or
    "stop" (SIGTSTP at wait 2; nothing continues a stopped orphaned process
    group, so the program takes the terminal again at once)."""
    check(term.until(lambda o: o.endswith(b"Press ENTER")), "prompt shown")
    term.type(b"\n")
    check(term.until(lambda o: STATUS in o), "picture up at wait 2")
    if scenario == "end":
        term.type(b"\n")
        check(term.until(lambda o: o.count(STATUS) >= 2), "wait 3")
        term.type(b"\n")
        return
    pid = traced(term.proc)
    check(pid and waiting_for_enter(pid), "the program waits at wait 2")
    if scenario == "stop":
        os.kill(pid, signal.SIGTSTP)
    else:
        os.kill(pid, scenario[1])


def calls(log):
    """The program thread's writes and ioctls in a strace log, in order."""
    found = []
    for line in read(log).decode().splitlines():
        if line.startswith(("write(", "ioctl(")):
            found.append(line)
    return found


def is_set_modes(line):
    """tcsetattr(0, TCSANOW, ...): strace may give the request two names."""
    return line.startswith("ioctl(0, ") and line.split(",", 2)[1].endswith(" TCSETS")


def hex_string(data):
    return "".join("\\x%02x" % b for b in data)


STEPS = {
    # step: (its system call, how its line in the strace log looks)
    "the leave sequence": ("write", lambda line: hex_string(LEAVE) in line),
    "the modes": ("ioctl", is_set_modes),
    "the modes of the resume": ("ioctl", is_set_modes),
    "the enter sequence of the resume": ("write", lambda line: hex_string(ENTER) in line),
}
# The steps of each scenario, in the order the program takes them.
STEPS_OF = {"end": ["the leave sequence", "the modes"],
            "signal": ["the leave sequence", "the modes"],
            "stop": ["the leave sequence", "the modes", "the modes of the resume",
                     "the enter sequence of the resume"]}


@pytest.fixture(scope="module")
def step_calls():
    """scenario -> {step: n-th call of its kind}, from one untampered run."""
    return {}


def find_steps(check, children, folder, glinto, scenario, found):
    kind = scenario if isinstance(scenario, str) else scenario[0]
    if kind in found:
        return found[kind]
    log = os.path.join(folder, "untampered.log")
    term = terminal(children, traced_command(glinto, log), folder, {"GLINTO_DISPLAY": "terminal"},
                    controlling=True)
    taken_to(check, term, scenario)
    if kind == "stop":
        check(term.until(lambda o: o.count(ENTER) >= 2), "the terminal taken again")
        os.kill(traced(term.proc), signal.SIGTERM)
    term.finish()
    # Each step is the first call of its look after the step before it.
    lines, steps, at = calls(log), {}, 0
    for step in STEPS_OF[kind]:
        syscall, match = STEPS[step]
        for i in range(at, len(lines)):
            if lines[i].startswith(syscall + "(") and match(lines[i]):
                steps[step] = sum(1 for l in lines[:i + 1] if l.startswith(syscall + "("))
                at = i + 1
                break
        check(step in steps, "%s: %s found in the untampered run" % (kind, step))
    if len(steps) == len(STEPS_OF[kind]):
        found[kind] = steps
    return steps


def given_back_whole(check, term, what):
    out = term.out
    last_enter = out.rfind(ENTER_ALT)
    after = out[last_enter:]
    first_leave = after.find(LEAVE)
    check(first_leave > 0 and after[first_leave:].replace(LEAVE, b"") == b"",
          "%s: nothing but leave sequences after the first leave: %r" %
          (what, after[first_leave:][:80] if first_leave > 0 else after[-80:]))
    check(out.endswith(LEAVE) and out.rfind(SHOW) > out.rfind(HIDE),
          "%s: main screen and cursor shown at the end: %r" % (what, out[-60:]))
    check(term.echo_before and term.echo_after, "%s: echo on afterwards" % what)


INTERRUPTED = (
    [("end", step, sig) for step in STEPS_OF["end"]
     for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)] +
    [(("signal", first), step, second) for step in STEPS_OF["signal"]
     for first, second in ((signal.SIGTERM, signal.SIGINT), (signal.SIGINT, signal.SIGHUP),
                           (signal.SIGHUP, signal.SIGTERM))] +
    [("stop", step, sig) for step in STEPS_OF["stop"]
     for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)])


def case_id(scenario, step, sig):
    where = {"end": "end of the run", "stop": "SIGTSTP at wait 2"}.get(scenario) if \
        isinstance(scenario, str) else "%s at wait 2" % scenario[1].name
    return "%s, %s before %s" % (where, sig.name, step)


@pytest.mark.signals
@pytest.mark.parametrize("scenario, step, sig",
                         [pytest.param(*c, id=case_id(*c)) for c in INTERRUPTED])
def test_signal_between_the_steps(check, children, folder, glinto, step_calls, scenario, step,
                                  sig):
    """`sig` arrives just before `step` of giving the terminal back (for
    good at the end of the run or in the handler of a first signal, or for a
    stop), or of taking it again after the stop: whatever was left undone,
    the terminal ends whole and no frame follows the leave sequence."""
    steps = find_steps(check, children, folder, glinto, scenario, step_calls)
    if not check(step in steps, "%s: the call found" % step):
        return
    syscall = STEPS[step][0]
    inject = "%s:error=EINTR:signal=%d:when=%d" % (syscall, sig, steps[step])
    term = terminal(children, traced_command(glinto, inject=inject), folder,
                    {"GLINTO_DISPLAY": "terminal"}, controlling=True)
    taken_to(check, term, scenario)
    code, err = term.finish()
    # Either signal may end the run after a first one: the lower number is
    # delivered first when both are pending (ThreadSanitizer holds signals
    # back until a call of its own, so both may be).
    ending = {-sig} if isinstance(scenario, str) else {-sig, -scenario[1]}
    check(code in ending, "the signal ends the run (got %s) %r" % (code, err))
    given_back_whole(check, term, "%s before %s" % (sig.name, step))
