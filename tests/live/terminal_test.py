#!/usr/bin/env python3
"""The terminal display, in a pseudo-terminal of 100 x 40 cells.

usage: terminal_test.py GLINTO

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
- Standard output before the picture is byte for byte the headless one; when
  standard output is not a terminal, or TERM is unset or "dumb" and nothing
  asked for the terminal, nothing of the picture is written.
"""
import fcntl
import os
import pty
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

GLINTO = os.path.abspath(sys.argv[1])
COLUMNS, ROWS = 100, 40
ENTER_ALT, LEAVE_ALT = b"\x1b[?1049h", b"\x1b[?1049l"
HIDE, SHOW = b"\x1b[?25l", b"\x1b[?25h"
STATUS = b"press ENTER to go on"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def environment(extra):
    env = {"PATH": "/usr/bin:/bin"}
    for keep in ("TSAN_OPTIONS", "ASAN_OPTIONS"):
        if keep in os.environ:
            env[keep] = os.environ[keep]
    env.update(extra)
    return env


def headless(folder):
    r = subprocess.run([GLINTO], cwd=folder, input=b"\n\n\n", capture_output=True, timeout=60,
                       env=environment({"GLINTO_DISPLAY": "none", "GLINTO_CAPTURE": folder}))
    return r.stdout


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def strace(inject):
    """strace with `inject` on fsync, which the save calls once the whole
    picture is written and before the rename."""
    tool = shutil.which("strace", path="/usr/bin:/bin")
    if not tool:
        raise SystemExit("terminal tests need strace (scripts/live_test.sh installs it)")
    return [tool, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", inject]


class Terminal:
    """A child process on a pseudo-terminal, and what it wrote there.
    `command` replaces the plain run of glinto; with `controlling`, the
    pseudo-terminal is the child's controlling terminal, so that the keys of
    job control reach it."""

    def __init__(self, folder, extra, command=None, controlling=False):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        modes = termios.tcgetattr(slave)
        modes[1] &= ~termios.OPOST  # the bytes as the program wrote them
        termios.tcsetattr(slave, termios.TCSANOW, modes)
        self.slave = slave
        self.echo_before = self.echo()
        self.out = b""
        def set_up():
            no_core_files()
            if controlling:
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        # A shell takes its job control terminal from standard error.
        self.proc = subprocess.Popen(command or [GLINTO], cwd=folder, stdin=slave, stdout=slave,
                                     stderr=slave if controlling else subprocess.PIPE,
                                     env=environment(extra), start_new_session=True,
                                     preexec_fn=set_up)

    def echo(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def pump(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.out += os.read(self.master, 1 << 16)
                except OSError:
                    return

    def until(self, predicate, seconds=20):
        end = time.time() + seconds
        while time.time() < end and not predicate(self.out):
            self.pump(0.05)
        return predicate(self.out)

    def type(self, text):
        os.write(self.master, text)

    def finish(self, seconds=30):
        end = time.time() + seconds
        while self.proc.poll() is None and time.time() < end:
            self.pump(0.05)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.pump(0.2)
        self.echo_after = self.echo()
        err = self.proc.stderr.read() if self.proc.stderr else b""
        os.close(self.master)
        os.close(self.slave)
        return self.proc.returncode, err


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


def compare_with_capture(screen, png, wait):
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


def normal_run(extra, label, colours):
    """`colours`: "24bit" or "256", what the run must draw in."""
    with tempfile.TemporaryDirectory() as base:
        quiet, live = os.path.join(base, "quiet"), os.path.join(base, "live")
        os.mkdir(quiet)
        os.mkdir(live)
        report = headless(quiet)
        term = Terminal(live, dict(extra, GLINTO_CAPTURE=live))
        check(term.until(lambda o: o.endswith(b"Press ENTER")), label + ": prompt shown")
        check(term.out == report, label + ": the report is byte for byte the headless one")
        term.type(b"\n")
        screen = Screen()
        for wait in (2, 3):
            check(term.until(lambda o: o.count(STATUS) >= wait - 1), label + ": wait %d" % wait)
            time.sleep(0.2)
            term.pump(0.1)
            # The terminal echoed the ENTER typed at the prompt.
            picture = term.out[len(report):].lstrip(b"\r\n")
            check(picture.startswith(ENTER_ALT) and HIDE in picture[:40],
                  label + ": alternate screen entered, cursor hidden %r" % picture[:40])
            want, other = (b"2", b"5") if colours == "24bit" else (b"5", b"2")
            check(b"\x1b[38;" + want + b";" in picture and b"\x1b[48;" + want + b";" in picture
                  and b"\x1b[38;" + other + b";" not in picture and
                  b"\x1b[48;" + other + b";" not in picture and "\u2580".encode() in picture,
                  label + ": half blocks in %s colours only" % colours)
            check(not term.echo(), label + ": no echo over the picture at wait %d" % wait)
            screen = Screen()
            screen.feed(picture)
            compare_with_capture(screen, os.path.join(live, "wait-%d.png" % wait), wait)
            term.type(b"\n")
        code, err = term.finish()
        check(code == 0, label + ": ends with 0 (got %s)" % code)
        tail = term.out[term.out.rfind(LEAVE_ALT):]
        check(term.out.endswith(LEAVE_ALT) and SHOW in term.out[-40:],
              label + ": alternate screen left, cursor shown, nothing after: %r" % tail[-60:])
        check(term.echo_after and term.echo_before, label + ": echo back on after the run")
        check(err == b"", label + ": nothing on standard error: %r" % err[:200])
        with open(os.path.join(quiet, "GLINTO.BMP"), "rb") as a, \
                open(os.path.join(live, "GLINTO.BMP"), "rb") as b:
            check(a.read() == b.read(), label + ": GLINTO.BMP is that of the headless run")


def restored(term, label):
    tail = term.out[term.out.rfind(LEAVE_ALT):]
    check(term.out.endswith(LEAVE_ALT) and SHOW in term.out[-40:],
          label + ": alternate screen left, cursor shown, nothing after: %r" % tail[-60:])
    check(term.echo_after, label + ": echo back on after the run")


def signalled_run(sig, moment):
    """`sig` at wait 2, or in the save: strace sends it as the finished
    file is synced, after its last byte and before the rename."""
    label = "%s %s" % (signal.Signals(sig).name, moment)
    with tempfile.TemporaryDirectory() as folder:
        older = os.path.join(folder, "GLINTO.BMP")
        with open(older, "wb") as f:
            f.write(b"an older picture")
        command = None
        if moment == "in the save":
            command = strace("inject=fsync:signal=%d:when=1" % sig) + [GLINTO]
        term = Terminal(folder, {"GLINTO_DISPLAY": "terminal"}, command)
        term.until(lambda o: o.endswith(b"Press ENTER"))
        term.type(b"\n")
        check(term.until(lambda o: STATUS in o), label + ": picture up at wait 2")
        echo_during = term.echo()
        if moment == "at wait 2":
            term.proc.send_signal(sig)
        else:
            term.type(b"\n")
            check(term.until(lambda o: o.count(STATUS) >= 2), label + ": wait 3")
            term.type(b"\n")
        code, err = term.finish()
        check(code == -sig, "%s ends the run as the signal does (got %s) %r" % (label, code, err))
        restored(term, label)
        check(not echo_during, label + ": echo off at the wait")
        with open(older, "rb") as f:
            check(os.listdir(folder) == ["GLINTO.BMP"] and f.read() == b"an older picture",
                  label + ": no temporary file, the older picture as it was: %s"
                  % sorted(os.listdir(folder)))


def stopped_and_continued():
    """Ctrl-Z at wait 2 in a shell with job control, then fg."""
    marker = b"glinto-test: stopped"
    script = 'set -m; "$0" 2>glinto.err; echo; echo "%s"; read -r _; fg' % marker.decode()
    with tempfile.TemporaryDirectory() as folder:
        term = Terminal(folder, {"GLINTO_DISPLAY": "terminal"},
                        ["/bin/bash", "-c", script, GLINTO], controlling=True)
        check(term.until(lambda o: o.endswith(b"Press ENTER")), "Ctrl-Z: prompt shown")
        term.type(b"\n")
        check(term.until(lambda o: STATUS in o), "Ctrl-Z: picture up at wait 2")
        time.sleep(0.2)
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
        time.sleep(0.2)
        check(not term.echo(), "fg: echo off again")
        term.type(b"\n")
        check(term.until(lambda o: STATUS in after(o)[after(o).find(STATUS) + 1:]),
              "fg: the run goes on to wait 3")
        term.type(b"\n")
        code, _ = term.finish()
        with open(os.path.join(folder, "glinto.err"), "rb") as f:
            err = f.read()
        check(code == 0 and err == b"", "Ctrl-Z and fg: the run ends with 0 (got %s) %r"
              % (code, err[-200:]))
        restored(term, "Ctrl-Z and fg")
        check(os.path.getsize(os.path.join(folder, "GLINTO.BMP")) == 921654,
              "Ctrl-Z and fg: GLINTO.BMP written")


def terminal_that_cannot_show_it():
    """With TERM unset or "dumb" the automatic choice draws nothing."""
    with tempfile.TemporaryDirectory() as base:
        report = headless(base)
        for term_value in (None, "dumb"):
            label = "TERM=%s" % term_value if term_value else "TERM unset"
            folder = os.path.join(base, label.replace(" ", "-"))
            os.mkdir(folder)
            term = Terminal(folder, {"TERM": term_value} if term_value else {})
            term.until(lambda o: o.endswith(b"Press ENTER"))
            term.type(b"\n\n\n")
            code, err = term.finish()
            shown = term.out.replace(b"\r\n", b"").replace(b"\n", b"")
            check(code == 0 and ENTER_ALT not in term.out and b"\x1b" not in term.out,
                  label + ": no terminal view (%s, %d bytes)" % (code, len(term.out)))
            check(shown == report.replace(b"\r\n", b""), label + ": the headless report")
            check(err == b"", label + ": nothing on standard error: %r" % err[:200])


def not_a_terminal():
    with tempfile.TemporaryDirectory() as base:
        report = headless(base)
        for extra, note in (({"GLINTO_DISPLAY": "terminal"}, True), ({}, False)):
            r = subprocess.run([GLINTO], cwd=base, input=b"\n\n\n", capture_output=True,
                               timeout=60, env=environment(extra))
            label = "GLINTO_DISPLAY=%s" % extra.get("GLINTO_DISPLAY", "(unset)")
            check(r.returncode == 0 and r.stdout == report,
                  label + ", output to a pipe: standard output is the headless one")
            check((r.stderr.count(b"\n") == 1) if note else r.stderr == b"",
                  label + ", output to a pipe: %s on standard error: %r"
                  % ("one note" if note else "nothing", r.stderr))


normal_run({"GLINTO_DISPLAY": "terminal", "COLORTERM": "truecolor"}, "terminal", "24bit")
normal_run({"TERM": "xterm-256color"}, "unset, no display server, no COLORTERM", "256")
normal_run({"GLINTO_DISPLAY": "terminal", "COLORTERM": "24bit", "GLINTO_COLORS": "256"},
           "GLINTO_COLORS=256 over COLORTERM", "256")
normal_run({"GLINTO_DISPLAY": "terminal", "GLINTO_COLORS": "24bit"},
           "GLINTO_COLORS=24bit without COLORTERM", "24bit")
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
          signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU):
    signalled_run(s, "at wait 2")
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
    signalled_run(s, "in the save")
stopped_and_continued()
terminal_that_cannot_show_it()
not_a_terminal()
print("terminal tests: %d failed" % len(failures))
sys.exit(1 if failures else 0)
