#!/usr/bin/env python3
"""An adversarial probe of the host program: runs glinto in thousands of
hostile scenarios and counts the faults it finds.

    python3 scripts/probe/probe.py --release build/release/glinto \\
        --asan build/asan/glinto [--scale N] [--seed S] [--results DIR] [--jobs J]

Categories (each in every display mode where it says so: `none`, `terminal`
in a pseudo-terminal of the probe's own, `window` under an Xvfb of its own):

  signals      a signal at a random point around the save and the restore of
               the terminal at the end of a run (SIGINT, SIGTERM, SIGHUP,
               SIGQUIT, SIGSEGV sent by kill, SIGTSTP then SIGCONT), in each
               display mode, with and without an older GLINTO.BMP.
  adapters     recorded adapter files (the built-in profiles as vberec writes
               them) with mutated fields and flipped bits, run by the
               ASan+UBSan build in each display mode, with and without
               GLINTO_CAPTURE.
  limits       address-space limits (ulimit -v, 8 to 256 MB) in each display
               mode, with and without GLINTO_CAPTURE, on the default card and
               on cards of a huge geometry.
  concurrent   2 to 6 runs at once in one folder, released together at the
               last wait, some of them signalled.
  full-disks   small tmpfs and loop-mounted ext4 file systems, filled to a
               random level; file-size limits (ulimit -f); needs root for the
               mounts (else only the size limits run).
  append-only  folders made append-only (chattr +a), with and without an
               older picture; needs root and a file system with the flag.

A fault is anything but a run that ends as documented: an older picture
destroyed or shortened, a temporary .glinto-* left, a picture that is not the
exact expected bytes where one must be, the terminal left with echo off, in
the alternate screen or with the cursor hidden, an exit status other than the
documented ones (or the sent signal), a hang (bounded waits), any sanitizer
report, an abort or uncaught exception, more than one line on standard error
for a refused setting, or more than 2 GB resident (the probe kills the run).

Each fault's reproduction (scenario.json with the command, environment,
limits and timing; the adapter file; the older picture; what the program
wrote; repro.sh) is kept under the results folder (default: a new folder under
$TMPDIR, removed when there is no fault). The table of scenarios and faults
per category goes to standard output; the exit code is 1 when there is any
fault, 0 otherwise. Everything else the probe makes is removed at the end:
mounts unmounted, loop devices detached, Xvfb stopped, folders removed.

The default scale (12000) takes about 9 minutes with 4 jobs on the
development machine; --scale sets the number of scenarios, shared among the
categories in fixed proportions. --seed makes the choices repeatable (the
timing of signals cannot be).
"""
import argparse
import collections
import concurrent.futures
import ctypes
import fcntl
import json
import os
import pty
import random
import re
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

PICTURE_BYTES = 921654
WAIT_SECONDS = 20          # for a run to reach its last wait
RUN_SECONDS = 60           # for a run to end once released
RSS_LIMIT_KB = 2 << 20     # 2 GB resident: killed, a fault
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGSEGV]
MODES = ["none", "terminal", "window"]
SHARES = collections.OrderedDict([("signals", 0.34), ("adapters", 0.30), ("limits", 0.14),
                                  ("concurrent", 0.07), ("full-disks", 0.10),
                                  ("append-only", 0.05)])
SANITIZER_MARKS = [b"AddressSanitizer", b"LeakSanitizer", b"UndefinedBehaviorSanitizer",
                   b"runtime error:", b"SUMMARY: "]
ABORT_MARKS = [b"terminate called", b"std::bad_alloc", b"std::system_error", b"what():",
               b"Aborted", b"Segmentation fault"]
ALT_ON, ALT_OFF = b"\x1b[?1049h", b"\x1b[?1049l"
CURSOR_OFF, CURSOR_ON = b"\x1b[?25l", b"\x1b[?25h"
READ, POLL = 0, 7  # x86-64 system call numbers, as /proc/PID/syscall shows them


# ------------------------------------------------------- the save's moment

LIBC = ctypes.CDLL(None, use_errno=True)
IN_MOVED_TO = 0x80


class Renames:
    """Wakes when a file is renamed into a folder: the moment the save puts
    the picture in place, the reference for signals aimed at what follows
    (the folder's sync, the return to text mode, the terminal's restore)."""

    def __init__(self, folder):
        self.fd = LIBC.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0 or LIBC.inotify_add_watch(self.fd, folder.encode(), IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def wait(self, seconds):
        ready, _, _ = select.select([self.fd], [], [], seconds)
        return bool(ready)

    def close(self):
        os.close(self.fd)


# ------------------------------------------------------------ the children

def child_set_up(limits, controlling):
    """In the child before exec: every signal at its default, no core, the
    limits of the scenario, the pseudo-terminal as controlling terminal."""
    for sig in range(1, signal.NSIG):
        if sig not in (signal.SIGKILL, signal.SIGSTOP):
            try:
                signal.signal(sig, signal.SIG_DFL)
            except (OSError, ValueError):
                pass
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    if controlling:
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    for which, value in limits:
        resource.setrlimit(which, (value, value))


LIMIT_NAMES = {resource.RLIMIT_AS: "-v", resource.RLIMIT_FSIZE: "-f"}

SCRATCH = [None]      # the probe's own folder, for what the runs print
LIVE = set()          # pids of runs still going, killed at the end
LIVE_LOCK = threading.Lock()


class Run:
    """One glinto process, its display mode and what it wrote."""

    def __init__(self, binary, folder, env, mode, limits=(), lines_first=b"", stdin_null=False,
                 display=None):
        self.mode = mode
        self.env = dict(env)
        self.limits = list(limits)
        self.folder = folder
        self.command = [binary]
        self.tty = b""
        self.echo_after = None
        self.rss_exceeded = False
        self.hung = False
        self.master = self.slave = None
        self.stdin_write = None
        handle, self.out_path = tempfile.mkstemp(prefix="out-", dir=SCRATCH[0])
        os.close(handle)
        handle, self.err_path = tempfile.mkstemp(prefix="err-", dir=SCRATCH[0])
        os.close(handle)
        self.env.setdefault("PATH", "/usr/bin:/bin")
        self.env["GLINTO_DISPLAY"] = mode
        if mode == "window":
            self.env["DISPLAY"] = display
        if mode == "terminal":
            self.env.setdefault("TERM", "xterm-256color")
        out = open(self.out_path, "wb")
        err = open(self.err_path, "wb")
        controlling = False
        if mode == "terminal":
            self.master, self.slave = pty.openpty()
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
            modes = termios.tcgetattr(self.slave)
            modes[1] &= ~termios.OPOST
            termios.tcsetattr(self.slave, termios.TCSANOW, modes)
            stdin = stdout = self.slave
            controlling = True
        else:
            stdout = out
            if stdin_null:
                stdin = subprocess.DEVNULL
            else:
                read_end, self.stdin_write = os.pipe()
                stdin = read_end
        limits = self.limits
        # A file-size limit would cut what the program prints to a file too.
        self.piped = any(w == resource.RLIMIT_FSIZE for w, _ in limits)
        if self.piped:
            if stdout is out:
                stdout = subprocess.PIPE
            err = subprocess.PIPE
        self.proc = subprocess.Popen(self.command, cwd=folder, env=self.env, stdin=stdin,
                                     stdout=stdout, stderr=err, start_new_session=True,
                                     preexec_fn=lambda: child_set_up(limits, controlling))
        self.drains = []
        self.drained = {}
        for name, stream in (("out", self.proc.stdout), ("err", self.proc.stderr)):
            if stream is not None:
                thread = threading.Thread(target=lambda n=name, s=stream: self.drained.update(
                    {n: s.read()}), daemon=True)
                thread.start()
                self.drains.append(thread)
        with LIVE_LOCK:
            LIVE.add(self.proc.pid)
        out.close()
        if err is not subprocess.PIPE:
            err.close()
        if mode != "terminal" and not stdin_null:
            os.close(read_end)
        self.reader = None
        if self.master is not None:
            self.reader = threading.Thread(target=self._pump, daemon=True)
            self.reader.start()
        if stdin_null and mode == "terminal":
            lines_first = b"\n\n\n"
        if lines_first:
            self.type(lines_first)

    def _pump(self):
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.05)
            except (OSError, ValueError):
                return
            if ready:
                try:
                    chunk = os.read(self.master, 1 << 16)
                except OSError:
                    return
                if not chunk:
                    return
                self.tty += chunk
            elif self.proc.poll() is not None:
                return

    def type(self, text):
        try:
            if self.master is not None:
                os.write(self.master, text)
            elif self.stdin_write is not None:
                os.write(self.stdin_write, text)
        except OSError:
            pass

    def pending_input(self):
        fd = self.slave if self.master is not None else self.stdin_write
        if fd is None:
            return 0
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
        except OSError:
            return 0

    def main_thread_waits(self):
        pid = self.proc.pid
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open("/proc/%d/syscall" % pid) as f:
                call = f.read().split()
        except (OSError, IndexError):
            return False
        if state != "S" or not call or not call[0].isdigit():
            return False
        number = int(call[0])
        args = [int(a, 16) for a in call[1:7]]
        return (number == READ and args[0] == 0) or (number == POLL and args[2] == 0xffffffff)

    def until_last_wait(self):
        """Two lines typed ahead; true once both are taken and the program
        waits again: at the last wait, before the save."""
        end = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                return False
            if self.pending_input() == 0 and self.main_thread_waits():
                return True
            time.sleep(0.001)
        return False

    def signal(self, sig):
        try:
            os.kill(self.proc.pid, sig)
            return True
        except ProcessLookupError:
            return False

    def stopped(self):
        try:
            with open("/proc/%d/stat" % self.proc.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")
        except OSError:
            return False

    def rss_kb(self):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def finish(self, seconds=RUN_SECONDS):
        end = time.monotonic() + seconds
        while self.proc.poll() is None:
            if time.monotonic() > end:
                self.hung = True
                break
            if self.rss_kb() > RSS_LIMIT_KB:
                self.rss_exceeded = True
                break
            time.sleep(0.005)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        with LIVE_LOCK:
            LIVE.discard(self.proc.pid)
        if self.stdin_write is not None:
            os.close(self.stdin_write)
        if self.reader:
            self.reader.join(5)
            while select.select([self.master], [], [], 0)[0]:
                try:
                    chunk = os.read(self.master, 1 << 16)
                except OSError:
                    break
                if not chunk:
                    break
                self.tty += chunk
            self.echo_after = bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)
            os.close(self.master)
            os.close(self.slave)
        for thread in self.drains:
            thread.join(10)
        with open(self.out_path, "rb") as f:
            self.stdout = self.drained.get("out", f.read())
        with open(self.err_path, "rb") as f:
            self.stderr = self.drained.get("err", f.read())
        os.unlink(self.out_path)
        os.unlink(self.err_path)
        return self.proc.returncode

    def terminal_faults(self):
        """What the run left broken in its terminal."""
        if self.mode != "terminal":
            return []
        faults = []
        if not self.echo_after:
            faults.append("terminal broken: echo off")
        if self.tty.rfind(ALT_ON) > self.tty.rfind(ALT_OFF):
            faults.append("terminal broken: alternate screen on")
        if self.tty.rfind(CURSOR_OFF) > self.tty.rfind(CURSOR_ON):
            faults.append("terminal broken: cursor hidden")
        return faults

    def describe(self):
        return {"command": self.command, "env": self.env, "mode": self.mode,
                "limits": [[LIMIT_NAMES.get(w, str(w)), v] for w, v in self.limits],
                "returncode": self.proc.returncode}


# ---------------------------------------------------------------- helpers

def temps_in(folder):
    try:
        return sorted(n for n in os.listdir(folder) if n.startswith(".glinto-"))
    except OSError:
        return []


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def older_picture(rng, size=None):
    size = size or rng.choice([54, 1000, 65536, 500000, PICTURE_BYTES - 1, PICTURE_BYTES,
                               PICTURE_BYTES + 4096])
    return b"BM" + rng.randbytes(size - 2)


def exit_faults(rc, allowed, stderr):
    faults = []
    if rc not in allowed:
        faults.append("exit status %s" % rc)
    for mark in SANITIZER_MARKS:
        if mark in stderr:
            faults.append("sanitizer report")
            break
    for mark in ABORT_MARKS:
        if mark in stderr:
            faults.append("abort or uncaught exception")
            break
    return faults


def refusal_faults(rc, stderr):
    """Exit 2 is one line on standard error, starting glinto:."""
    if rc != 2:
        return []
    lines = stderr.splitlines()
    if len(lines) != 1 or not lines[0].startswith(b"glinto:"):
        return ["refusal of %d stderr lines" % len(lines)]
    return []


def picture_faults(rc, now, before, expected):
    """The picture after a run that ended with `rc` (None: killed by a
    signal, either way allowed)."""
    if rc == 0:
        if now != expected:
            return ["exit 0 without the exact picture"]
        return []
    if now is None and before is None:
        return []
    if now == before or now == expected:
        return []
    if before is not None and (now is None or len(now) < len(before)):
        return ["older picture destroyed or shortened"]
    return ["picture neither the older one nor the exact new one"]


# ---------------------------------------------------------------- probe

class Probe:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.root = tempfile.mkdtemp(prefix="glinto-probe-work-")
        SCRATCH[0] = self.root
        self.results = args.results or tempfile.mkdtemp(prefix="glinto-probe-results-")
        os.makedirs(self.results, exist_ok=True)
        self.counts = collections.OrderedDict((c, 0) for c in SHARES)
        self.faults = collections.OrderedDict((c, collections.Counter()) for c in SHARES)
        self.faulty = collections.Counter()
        self.lock = threading.Lock()
        self.serial = 0
        self.mounts = []
        self.loops = []
        self.appendonly = []
        self.xvfb = None
        self.display = None
        self.root_user = os.geteuid() == 0

    # --- set-up and clean-up

    def write_suppressions(self):
        """Leaks of the libraries a window loads (SDL, D-Bus, Xlib) are
        theirs, not the program's."""
        self.suppressions = os.path.join(self.root, "lsan.supp")
        with open(self.suppressions, "w") as f:
            for library in ("libdbus-1.so", "libSDL2", "libX11.so", "libxcb", "libXext",
                            "libXcursor", "libXi", "libXrandr"):
                f.write("leak:%s\n" % library)

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as f:
            number = f.readline().strip().decode()
        if not number:
            raise SystemExit("probe: Xvfb did not start")
        self.display = ":" + number

    def clean_up(self):
        with LIVE_LOCK:
            for pid in list(LIVE):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for path in self.appendonly:
            subprocess.run(["chattr", "-a", path], stderr=subprocess.DEVNULL)
        for mount in reversed(self.mounts):
            subprocess.run(["umount", "-l", mount], stderr=subprocess.DEVNULL)
        for loop in self.loops:
            subprocess.run(["losetup", "-d", loop], stderr=subprocess.DEVNULL)
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(30)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        shutil.rmtree(self.root, ignore_errors=True)
        if not any(self.faulty.values()) and not self.args.results:
            shutil.rmtree(self.results, ignore_errors=True)

    def folder(self, name):
        with self.lock:
            self.serial += 1
            n = self.serial
        path = os.path.join(self.root, "%s-%06d" % (name, n))
        os.mkdir(path)
        return path

    def reference(self):
        folder = self.folder("reference")
        for binary in (self.args.release, self.args.asan):
            run = Run(binary, folder, {}, "none", stdin_null=True)
            rc = run.finish()
            picture = read_or_none(os.path.join(folder, "GLINTO.BMP"))
            if rc != 0 or picture is None or len(picture) != PICTURE_BYTES:
                raise SystemExit("probe: a plain run of %s fails (exit %s)" % (binary, rc))
            if binary == self.args.release:
                self.expected = picture
            elif picture != self.expected:
                raise SystemExit("probe: the two builds write different pictures")
            os.unlink(os.path.join(folder, "GLINTO.BMP"))
        shutil.rmtree(folder)

    def seeds(self):
        """The built-in profiles, as vberec records them."""
        vberec = os.path.join(os.path.dirname(os.path.abspath(self.args.release)), "vberec")
        if not os.access(vberec, os.X_OK):
            raise SystemExit("probe: %s is missing (built with the release build)" % vberec)
        # The program names every profile when it refuses a name.
        refused = subprocess.run([self.args.release], env={"GLINTO_ADAPTER": "/", "PATH": "/usr/bin"},
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True).stderr
        listed = re.search(r"adapter profile \(([^)]*)\)", refused)
        if not listed:
            raise SystemExit("probe: the program did not name its profiles: %r" % refused)
        names = listed.group(1).split(", ")
        self.seed_files = {}
        folder = self.folder("seeds")
        for name in names:
            subprocess.run([vberec], cwd=folder, env={"GLINTO_ADAPTER": name, "PATH": "/usr/bin"},
                           stdout=subprocess.DEVNULL, check=True)
            with open(os.path.join(folder, "ADAPTER.VBE"), "rb") as f:
                self.seed_files[name] = f.read()
        shutil.rmtree(folder)

    def calibrate(self):
        """Seconds from the last ENTER to the end of a run, and to the
        terminal's leave sequence, per display mode (the release build)."""
        self.span = {}
        self.leave = {}
        self.tail = {}
        self.gap = {}  # from the rename to the terminal's leave sequence
        for mode in MODES:
            spans, leaves, tails, gaps = [], [], [], []
            for _ in range(7):
                folder = self.folder("calibrate")
                run = Run(self.args.release, folder, {}, mode, lines_first=b"\n\n",
                          display=self.display)
                if not run.until_last_wait():
                    raise SystemExit("probe: a %s run never reached its last wait" % mode)
                renames = Renames(folder)
                start = time.monotonic()
                run.type(b"\n")
                renamed = start + RUN_SECONDS if not renames.wait(RUN_SECONDS) else time.monotonic()
                renames.close()
                seen = None
                while run.proc.poll() is None and time.monotonic() - start < RUN_SECONDS:
                    if seen is None and ALT_OFF in run.tty:
                        seen = time.monotonic() - start
                    time.sleep(0.0001)
                spans.append(time.monotonic() - start)
                leaves.append(seen if seen is not None else spans[-1])
                tails.append(max(0.0, time.monotonic() - renamed))
                gaps.append(max(0.0, start + leaves[-1] - renamed))
                run.finish()
                shutil.rmtree(folder)
            self.span[mode] = sorted(spans)[len(spans) // 2]
            self.leave[mode] = sorted(leaves)[len(leaves) // 2]
            self.tail[mode] = sorted(tails)[len(tails) // 2]
            self.gap[mode] = sorted(gaps)[len(gaps) // 2]

    # --- the record of a fault

    def record(self, category, faults, runs, base, extra):
        with self.lock:
            self.counts[category] += 1
            if not faults:
                return
            for fault in set(faults):
                self.faults[category][fault] += 1
            self.faulty[category] += 1
            n = self.faulty[category]
        if n > self.args.keep:
            return
        where = os.path.join(self.results, "%s-%04d" % (category, n))
        os.makedirs(where)
        for name in ("ADAPTER.VBE", "older.bmp"):
            source = base + "." + name
            if os.path.exists(source):
                shutil.copy(source, os.path.join(where, name))
        info = {"category": category, "faults": faults, "runs": [r.describe() for r in runs]}
        info.update(extra)
        with open(os.path.join(where, "scenario.json"), "w") as f:
            json.dump(info, f, indent=1, default=str)
        for i, run in enumerate(runs):
            for name, data in (("stdout", run.stdout), ("stderr", run.stderr), ("tty", run.tty)):
                if data:
                    with open(os.path.join(where, "run%d.%s" % (i, name)), "wb") as f:
                        f.write(data)
        self.write_repro(where, category, faults, runs[0], extra)

    def write_repro(self, where, category, faults, run, extra):
        """A shell script that runs the first run of the scenario again in
        a fresh folder: the same files, environment and limits, on a
        terminal (script) or an X server (xvfb-run) when the mode needs one.
        The timing of a signal and a mount are described, not made."""
        env = dict(run.env)
        if "GLINTO_ADAPTER" in env:
            env["GLINTO_ADAPTER"] = "ADAPTER.VBE"
        for name in ("LSAN_OPTIONS",):
            if name in env:
                env[name] = "suppressions=$here/lsan.supp:print_suppressions=0"
                shutil.copy(self.suppressions, os.path.join(where, "lsan.supp"))
        env.pop("DISPLAY", None)
        assignments = " ".join("%s=%s" % (k, shlex.quote(v) if "$here" not in v else
                                          '"%s"' % v) for k, v in sorted(env.items()))
        limits = "".join(" --%s=%d" % ("as" if w == resource.RLIMIT_AS else "fsize", v)
                         for w, v in run.limits)
        program = "env -i %s %s" % (assignments, shlex.quote(run.command[0]))
        if limits:
            program = "prlimit%s -- %s" % (limits, program)
        if run.mode == "terminal":
            program = "script -qec %s /dev/null" % shlex.quote(program)
        elif run.mode == "window":
            program = "xvfb-run -a %s" % program
        with open(os.path.join(where, "repro.sh"), "w") as f:
            f.write("#!/bin/bash\n# %s: %s\n" % (category, "; ".join(faults)))
            for key, value in extra.items():
                f.write("# %s: %s\n" % (key, json.dumps(value, default=str)))
            f.write("set -u\nexport here=%s\ncd \"$(mktemp -d)\"\necho \"in $PWD\"\n"
                    % shlex.quote(where))
            f.write("[ -e \"$here/older.bmp\" ] && cp \"$here/older.bmp\" GLINTO.BMP\n")
            f.write("[ -e \"$here/ADAPTER.VBE\" ] && cp \"$here/ADAPTER.VBE\" .\n")
            if category == "append-only":
                f.write("chattr +a . && trap 'chattr -a \"$PWD\"' EXIT\n")
            f.write("%s </dev/null\necho \"exit $?\"\nls -la\n" % program)
        os.chmod(os.path.join(where, "repro.sh"), 0o755)

    # --- 1. signals at the end of a run

    def delay(self, rng, mode):
        """Seconds after the last ENTER: anywhere in the save and the
        restore, or (terminal) close to the leave sequence."""
        span = max(self.span[mode], 0.002)
        if mode == "terminal" and rng.random() < 0.5:
            return max(0.0, rng.gauss(self.leave[mode], 0.001))
        return rng.uniform(0, span * 1.2)

    def signals(self, rng):
        mode = rng.choice(MODES + ["terminal"])
        tstp = rng.random() < 0.15
        sig = None if tstp else rng.choice(SIGNALS)
        folder = self.folder("signals")
        older = older_picture(rng) if rng.random() < 0.7 else None
        if older:
            with open(os.path.join(folder, "GLINTO.BMP"), "wb") as f:
                f.write(older)
            with open(folder + ".older.bmp", "wb") as f:
                f.write(older)
        after_rename = rng.random() < 0.5
        if after_rename and mode == "terminal" and rng.random() < 0.6:
            wait = max(0.0, rng.gauss(self.gap[mode], 0.0004))
        elif after_rename:
            wait = rng.uniform(0, 1.3 * self.tail[mode])
        else:
            wait = self.delay(rng, mode)
        run = Run(self.args.release, folder, {}, mode, lines_first=b"\n\n", display=self.display)
        faults = []
        if not run.until_last_wait():
            faults.append("hang before the last wait")
        renames = Renames(folder) if after_rename else None
        run.type(b"\n")
        if renames:
            renames.wait(RUN_SECONDS)
            renames.close()
        time.sleep(wait)
        if tstp:
            run.signal(signal.SIGTSTP)
            end = time.monotonic() + 0.05
            while time.monotonic() < end and run.proc.poll() is None and not run.stopped():
                time.sleep(0.0005)
            time.sleep(rng.uniform(0, 0.01))
            run.signal(signal.SIGCONT)
        else:
            run.signal(sig)
        rc = run.finish()
        faults += self.common(run, rc, folder, older, {0} if tstp else {0, -sig})
        self.record("signals", faults, [run], folder,
                    {"signal": "SIGTSTP+SIGCONT" if tstp else signal.Signals(sig).name,
                     ("seconds_after_the_rename" if after_rename else
                      "seconds_after_last_enter"): round(wait, 6)})
        self.remove(folder)

    def common(self, run, rc, folder, older, allowed, exact=True):
        faults = []
        if run.hung:
            faults.append("hang")
        if run.rss_exceeded:
            faults.append("more than 2 GB resident")
        faults += exit_faults(rc, allowed, run.stderr)
        faults += refusal_faults(rc, run.stderr)
        faults += run.terminal_faults()
        left = temps_in(folder)
        capture = os.path.join(folder, "shots")
        left += ["shots/" + n for n in temps_in(capture)]
        if left:
            faults.append("temporary file left")
        now = read_or_none(os.path.join(folder, "GLINTO.BMP"))
        if exact:
            faults += picture_faults(0 if rc == 0 else None, now, older, self.expected)
        elif rc in (1, 2) and older is not None and now != older:
            # A card of another geometry writes another picture; a run that
            # failed or refused keeps the older one as it was.
            faults.append("older picture destroyed or shortened")
        return faults

    def remove(self, folder):
        shutil.rmtree(folder, ignore_errors=True)
        for suffix in (".older.bmp", ".ADAPTER.VBE"):
            try:
                os.unlink(folder + suffix)
            except FileNotFoundError:
                pass

    # --- 2. mutated adapters under ASan+UBSan

    def mutate(self, rng):
        name = rng.choice(list(self.seed_files))
        data = bytearray(self.seed_files[name])
        notes = ["seed " + name]
        entries = []  # offsets of the ModeInfoBlocks of 112h
        at = 258
        while at + 2 <= len(data):
            number = data[at] | data[at + 1] << 8
            if number == 0xFFFF:
                at += 2 + 64
                break
            if number == 0x112:
                entries.append(at + 4)
            at += 260
        if at + 260 <= len(data) and data[at] | data[at + 1] << 8 == 0x112:
            entries.append(at + 4)
        fields = {  # offset in the ModeInfoBlock, width, values
            "XResolution": (18, 2, [0, 1, 2, 320, 639, 640, 641, 1024, 4096, 32768, 65535]),
            "YResolution": (20, 2, [0, 1, 2, 240, 479, 480, 481, 1024, 4096, 32768, 65535]),
            "BytesPerScanLine": (16, 2, [0, 1, 2, 3, 639, 640, 1279, 1280, 1917, 1919, 1920,
                                         1921, 1923, 2560, 3840, 4096, 65533, 65535]),
            "WinGranularity": (4, 2, [0, 1, 3, 4, 16, 48, 63, 64, 65, 128, 65535]),
            "WinSize": (6, 2, [0, 1, 4, 16, 63, 64, 65, 128, 65535]),
            "WinASegment": (8, 2, [0, 0xA000, 0xB000, 0xFFFF]),
            "WinBSegment": (10, 2, [0, 0xA000, 0xB000, 0xFFFF]),
            "WinAAttributes": (2, 1, [0, 1, 3, 5, 7, 0xFF]),
            "WinBAttributes": (3, 1, [0, 1, 3, 5, 7, 0xFF]),
            "ModeAttributes": (0, 2, [0, 1, 0x1B, 0x1F, 0xFFFF]),
            "BitsPerPixel": (25, 1, [0, 8, 15, 16, 24, 32, 255]),
            "MemoryModel": (27, 1, [0, 4, 6, 255]),
            "NumberOfPlanes": (24, 1, [0, 1, 4, 255]),
        }
        for _ in range(rng.randint(1, 4)):
            kind = rng.random()
            if kind < 0.65 and entries:
                field = rng.choice(list(fields))
                offset, width, values = fields[field]
                value = rng.choice(values) if rng.random() < 0.8 else rng.randrange(1 << 8 * width)
                for entry in entries:
                    data[entry + offset:entry + offset + width] = value.to_bytes(width, "little")
                notes.append("%s=%d" % (field, value))
            elif kind < 0.8:
                blocks = rng.choice([0, 1, 2, 4, 5, 15, 16, 64, 1024, 32768, 65535])
                data[2 + 18:2 + 20] = blocks.to_bytes(2, "little")
                notes.append("TotalMemory=%d" % blocks)
            elif kind < 0.95:
                for _ in range(rng.randint(1, 8)):
                    bit = rng.randrange(len(data) * 8)
                    data[bit // 8] ^= 1 << bit % 8
                    notes.append("flip bit %d" % bit)
            else:
                cut = rng.randrange(len(data))
                del data[cut:]
                notes.append("cut at %d" % cut)
        return bytes(data), notes

    def adapters(self, rng):
        mode = rng.choice(MODES)
        data, notes = self.mutate(rng)
        folder = self.folder("adapters")
        with open(folder + ".ADAPTER.VBE", "wb") as f:
            f.write(data)
        env = {"GLINTO_ADAPTER": folder + ".ADAPTER.VBE",
               "ASAN_OPTIONS": "allocator_may_return_null=1:max_allocation_size_mb=4200:"
                               "exitcode=86:detect_leaks=1",
               "LSAN_OPTIONS": "suppressions=%s:print_suppressions=0" % self.suppressions,
               "UBSAN_OPTIONS": "print_stacktrace=1:exitcode=87"}
        if rng.random() < 0.4:
            env["GLINTO_CAPTURE"] = "shots"
        run = Run(self.args.asan, folder, env, mode, stdin_null=True, display=self.display)
        rc = run.finish()
        faults = self.common(run, rc, folder, None, {0, 1, 2}, exact=False)
        self.record("adapters", faults, [run], folder, {"mutations": notes})
        self.remove(folder)

    # --- 3. address-space limits

    def huge_adapter(self, rng):
        data = bytearray(self.seed_files["default"])
        at = 258
        while data[at] | data[at + 1] << 8 != 0x112:
            at += 260
        info = at + 4
        width = rng.choice([640, 4096, 65535])
        height = rng.choice([480, 4096, 65535])
        pitch = rng.choice([1920, max(1920, width * 3 % 65536), 65535])
        data[info + 16:info + 22] = struct.pack("<HHH", pitch, width, height)
        blocks = rng.choice([64, 256, 1024])
        data[20:22] = struct.pack("<H", blocks)
        return bytes(data), "%dx%d pitch %d, %d blocks" % (width, height, pitch, blocks)

    def limits(self, rng):
        mode = rng.choice(MODES)
        megabytes = rng.choice([8, 10, 12, 14, 16, 20, 24, 32, 40, 48, 64, 96, 128, 192, 256])
        folder = self.folder("limits")
        env = {}
        extra = {"ulimit_v_mb": megabytes}
        exact = True
        if rng.random() < 0.5:
            env["GLINTO_CAPTURE"] = "shots"
        if rng.random() < 0.3:
            data, what = self.huge_adapter(rng)
            with open(folder + ".ADAPTER.VBE", "wb") as f:
                f.write(data)
            env["GLINTO_ADAPTER"] = folder + ".ADAPTER.VBE"
            extra["adapter"] = what
            exact = False
        older = older_picture(rng) if rng.random() < 0.5 else None
        if older:
            with open(os.path.join(folder, "GLINTO.BMP"), "wb") as f:
                f.write(older)
            with open(folder + ".older.bmp", "wb") as f:
                f.write(older)
        run = Run(self.args.release, folder, env, mode,
                  limits=[(resource.RLIMIT_AS, megabytes << 20)], stdin_null=True,
                  display=self.display)
        rc = run.finish()
        faults = self.common(run, rc, folder, older, {0, 1, 2}, exact)
        self.record("limits", faults, [run], folder, extra)
        self.remove(folder)

    # --- 4. concurrent runs

    def concurrent(self, rng):
        folder = self.folder("concurrent")
        older = older_picture(rng) if rng.random() < 0.5 else None
        if older:
            with open(os.path.join(folder, "GLINTO.BMP"), "wb") as f:
                f.write(older)
            with open(folder + ".older.bmp", "wb") as f:
                f.write(older)
        runs = [Run(self.args.release, folder, {}, "none", lines_first=b"\n\n")
                for _ in range(rng.randint(2, 6))]
        faults = []
        for run in runs:
            if not run.until_last_wait():
                faults.append("hang before the last wait")
        plan = []
        for run in runs:
            sig = rng.choice(SIGNALS) if rng.random() < 0.4 else None
            plan.append((rng.uniform(0, self.span["none"] * 1.5), sig, run))
        for run in runs:
            run.type(b"\n")
        start = time.monotonic()
        for wait, sig, run in sorted(plan, key=lambda p: p[0]):
            if sig:
                time.sleep(max(0, start + wait - time.monotonic()))
                run.signal(sig)
        codes = []
        for wait, sig, run in plan:
            rc = run.finish()
            codes.append(rc)
            if run.hung:
                faults.append("hang")
            faults += exit_faults(rc, {0, -sig} if sig else {0}, run.stderr)
        if temps_in(folder):
            faults.append("temporary file left")
        now = read_or_none(os.path.join(folder, "GLINTO.BMP"))
        faults += picture_faults(0 if 0 in codes else None, now, older, self.expected)
        self.record("concurrent", faults, runs, folder,
                    {"plan": [(round(w, 5), s and signal.Signals(s).name) for w, s, _ in plan]})
        self.remove(folder)

    # --- 5. full disks and 6. append-only folders

    def mount(self, rng, base):
        kind = rng.choice(["tmpfs", "ext4"])
        mount = base + ".mnt"
        os.mkdir(mount)
        if kind == "tmpfs":
            size = rng.choice([256, 512, 900, 1024, 1500, 2048, 3072])
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % size, "tmpfs", mount],
                           check=True)
            with self.lock:
                self.mounts.append(mount)
            return mount, "tmpfs %d KB" % size, None
        size = rng.choice([2, 3, 4, 6])
        image = base + ".img"
        with open(image, "wb") as f:
            f.truncate(size << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", "-O", "^has_journal", image], check=True,
                       stdout=subprocess.DEVNULL)
        loop = subprocess.run(["losetup", "-f", "--show", image], check=True,
                              capture_output=True, text=True).stdout.strip()
        with self.lock:
            self.loops.append(loop)
        subprocess.run(["mount", loop, mount], check=True)
        with self.lock:
            self.mounts.append(mount)
        return mount, "ext4 %d MB" % size, (loop, image)

    def unmount(self, mount, loop):
        subprocess.run(["umount", mount], check=True)
        with self.lock:
            self.mounts.remove(mount)
        os.rmdir(mount)
        if loop:
            subprocess.run(["losetup", "-d", loop[0]], check=True)
            with self.lock:
                self.loops.remove(loop[0])
            os.unlink(loop[1])

    def full_disks(self, rng):
        base = self.folder("full")
        limits = []
        mount = loop = None
        if self.root_user and rng.random() < 0.75:
            mount, what, loop = self.mount(rng, base)
            folder = os.path.join(mount, "run")
            os.mkdir(folder)
            st = os.statvfs(mount)
            free = st.f_bavail * st.f_frsize
        else:
            folder = os.path.join(base, "run")
            os.mkdir(folder)
            size = rng.choice([0, 1, 512, 4096, 100000, PICTURE_BYTES - 1, PICTURE_BYTES,
                               PICTURE_BYTES + 1, 2 << 20])
            limits = [(resource.RLIMIT_FSIZE, size)]
            what, free = "ulimit -f of %d bytes" % size, None
        older = older_picture(rng) if rng.random() < 0.6 else None
        try:
            if older:
                try:
                    with open(os.path.join(folder, "GLINTO.BMP"), "wb") as f:
                        f.write(older)
                except OSError:  # no room for it on this disk
                    os.unlink(os.path.join(folder, "GLINTO.BMP"))
                    older = None
            if older:
                with open(base + ".older.bmp", "wb") as f:
                    f.write(older)
            if free is not None:
                st = os.statvfs(mount)
                free = st.f_bavail * st.f_frsize
                fill = max(0, free - rng.choice([0, 4096, 100000, 500000, PICTURE_BYTES,
                                                 PICTURE_BYTES + 65536, 2 << 20]))
                with open(os.path.join(mount, "filler"), "wb") as f:
                    try:
                        f.write(b"\0" * fill)
                    except OSError:
                        pass
                what += ", %d bytes free" % (os.statvfs(mount).f_bavail * st.f_frsize)
            run = Run(self.args.release, folder, {}, "none", limits=limits, stdin_null=True)
            rc = run.finish()
            faults = self.common(run, rc, folder, older, {0, 1})
            if rc == 1 and b"Cannot write GLINTO.BMP" not in run.stderr:
                faults.append("exit 1 without Cannot write GLINTO.BMP")
            self.record("full-disks", faults, [run], base, {"disk": what})
        finally:
            shutil.rmtree(folder, ignore_errors=True)
            if mount:
                self.unmount(mount, loop)
            self.remove(base)

    def append_only(self, rng):
        folder = self.folder("appendonly")
        older = older_picture(rng) if rng.random() < 0.5 else None
        if older:
            with open(os.path.join(folder, "GLINTO.BMP"), "wb") as f:
                f.write(older)
            with open(folder + ".older.bmp", "wb") as f:
                f.write(older)
        with self.lock:
            self.appendonly.append(folder)
        try:
            subprocess.run(["chattr", "+a", folder], check=True, stderr=subprocess.DEVNULL)
            run = Run(self.args.release, folder, {}, rng.choice(MODES), stdin_null=True,
                      display=self.display)
            rc = run.finish()
            faults = self.common(run, rc, folder, older, {0, 1})
            self.record("append-only", faults, [run], folder, {"folder": "chattr +a"})
        finally:
            subprocess.run(["chattr", "-a", folder], check=True)
            with self.lock:
                self.appendonly.remove(folder)
            self.remove(folder)

    # --- the whole probe

    def scenarios(self):
        work = []
        for category, share in SHARES.items():
            n = max(1, round(self.args.scale * share))
            if category == "append-only" and not self.appendonly_works():
                continue
            work += [category] * n
        self.rng.shuffle(work)
        return [(c, random.Random(self.rng.getrandbits(64))) for c in work]

    def appendonly_works(self):
        if not self.root_user or not shutil.which("chattr"):
            return False
        folder = self.folder("chattr-check")
        ok = subprocess.run(["chattr", "+a", folder], stderr=subprocess.DEVNULL).returncode == 0
        subprocess.run(["chattr", "-a", folder], stderr=subprocess.DEVNULL)
        os.rmdir(folder)
        return ok

    def run(self):
        started = time.monotonic()
        self.write_suppressions()
        self.start_xvfb()
        self.reference()
        self.seeds()
        self.calibrate()
        work = self.scenarios()
        jobs = {"signals": self.signals, "adapters": self.adapters, "limits": self.limits,
                "concurrent": self.concurrent, "full-disks": self.full_disks,
                "append-only": self.append_only}
        errors = []
        with concurrent.futures.ThreadPoolExecutor(self.args.jobs) as pool:
            futures = [pool.submit(jobs[c], rng) for c, rng in work]
            for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
                try:
                    future.result()
                except Exception as e:  # a scenario that could not be set up
                    errors.append(repr(e))
                if not self.args.quiet and done % 100 == 0:
                    print("probe: %d of %d scenarios, %.0f s" % (
                        done, len(work), time.monotonic() - started), file=sys.stderr, flush=True)
        return time.monotonic() - started, errors

    def table(self, seconds, errors):
        lines = ["%-12s %9s %7s  %s" % ("category", "scenarios", "faults", "faults by kind")]
        for category in SHARES:
            kinds = ", ".join("%s: %d" % kv for kv in sorted(self.faults[category].items()))
            lines.append("%-12s %9d %7d  %s" % (category, self.counts[category],
                                                 self.faulty[category], kinds))
        lines.append("%-12s %9d %7d" % ("all", sum(self.counts.values()),
                                         sum(self.faulty.values())))
        lines.append("calibration: seconds from the last ENTER to the end: %s" % ", ".join(
            "%s %.4f" % (m, self.span[m]) for m in MODES))
        lines.append("calibration: seconds from the rename to the end: %s" % ", ".join(
            "%s %.4f" % (m, self.tail[m]) for m in MODES) + "; to the leave sequence: %.4f" %
            self.gap["terminal"])
        lines.append("%.0f s, %d jobs, seed %s" % (seconds, self.args.jobs, self.args.seed))
        if errors:
            lines.append("scenarios that could not be set up: %d (first: %s)" % (
                len(errors), errors[0]))
        if any(self.faulty.values()):
            lines.append("reproductions: %s" % self.results)
        return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--release", required=True, help="the Release build's glinto")
    parser.add_argument("--asan", required=True, help="the ASan+UBSan build's glinto")
    parser.add_argument("--scale", type=int, default=12000, help="number of scenarios")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--results", help="folder for the reproductions (default under $TMPDIR)")
    parser.add_argument("--keep", type=int, default=50, help="reproductions kept at most per category")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = random.randrange(1 << 32)
    args.release = os.path.abspath(args.release)
    args.asan = os.path.abspath(args.asan)
    # Signals the probe was started with ignored (nohup) would reach the
    # runs ignored too: caught here, they are at their default after exec.
    for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
        if signal.getsignal(sig) == signal.SIG_IGN:
            signal.signal(sig, lambda *_: None)
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    probe = Probe(args)
    try:
        seconds, errors = probe.run()
        print(probe.table(seconds, errors))
    finally:
        probe.clean_up()
    return 1 if any(probe.faulty.values()) or errors else 0


if __name__ == "__main__":
    sys.exit(main())
