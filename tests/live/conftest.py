"""What the live display tests share: the program under test, an X server of
their own, a folder per test, the children they start (with default signal
dispositions, ended with the test), strace's tampering, a pseudo-terminal and
a look at the program's threads through /proc.

    python3 -m pytest tests/live --build BUILD_DIR

A check (`check(condition, what)`) does not stop its test: every check of a
case is printed, and the case fails at its end if any of them failed.
"""
import ctypes
import fcntl
import os
import pty
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time

import pytest

STRACE = shutil.which("strace", path="/usr/bin:/bin")
FSYNC = 74  # x86-64 system call numbers, as /proc/PID/syscall shows them
POLL = 7


def pytest_addoption(parser):
    parser.addoption("--build", required=True, help="the build folder (glinto, the X11 probe)")


def pytest_configure(config):
    config.addinivalue_line("markers", "signals: sends a signal or expects the program to die "
                            "by one")


# ---------------------------------------------------------------- checks

class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            self.failures.append(what)
        return bool(condition)


@pytest.fixture
def check():
    return Checks()


@pytest.hookimpl(hookwrapper=True)
def pytest_pyfunc_call(pyfuncitem):
    outcome = yield
    checks = pyfuncitem.funcargs.get("check")
    if outcome.excinfo is None and checks is not None and checks.failures:
        raise AssertionError("%d check(s) failed:\n  " % len(checks.failures) +
                             "\n  ".join(checks.failures))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        item.glinto_failed = True
        if hasattr(item, "glinto_folder"):
            report.sections.append(("kept for a look", item.glinto_folder))


# ---------------------------------------------------- what is under test

@pytest.fixture(scope="session")
def build(request):
    return os.path.abspath(request.config.getoption("--build"))


@pytest.fixture(scope="session")
def glinto(build):
    path = os.path.join(build, "glinto")
    assert os.access(path, os.X_OK), path + " is missing"
    return path


@pytest.fixture(scope="session")
def probe(build):
    path = os.path.join(build, "tests", "live", "x11_probe")
    assert os.access(path, os.X_OK), path + " is missing"
    return path


def environment(extra=None, keep=("TSAN_OPTIONS", "ASAN_OPTIONS")):
    """A small environment of its own: nothing of the test's display or
    terminal reaches the program unless asked for."""
    env = {"PATH": "/usr/bin:/bin"}
    for name in keep:
        if name in os.environ:
            env[name] = os.environ[name]
    env.update(extra or {})
    return env


# ------------------------------------------------------------- children

def as_from_a_shell():
    """In the child before exec: whatever the test runner ignores or blocks
    (nohup's HUP, a shell's INT and QUIT for a background job), the child
    starts with every signal at its default, and dumps no core."""
    for sig in range(1, signal.NSIG):
        if sig not in (signal.SIGKILL, signal.SIGSTOP):
            try:
                signal.signal(sig, signal.SIG_DFL)
            except (OSError, ValueError):
                pass
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def sessions_members(sid):
    members = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == sid:
                members.append(int(name))
    return members


class Children:
    """Every child in a session of its own; whatever is left of a session
    (the program under strace or under a shell too) is killed at the end of
    the test."""

    def __init__(self):
        self.procs = []

    def start(self, command, preexec=None, **options):
        def set_up():
            as_from_a_shell()
            if preexec:
                preexec()
        proc = subprocess.Popen(command, start_new_session=True, preexec_fn=set_up, **options)
        self.procs.append(proc)
        return proc

    def end(self):
        left = []
        for proc in self.procs:
            for pid in sessions_members(proc.pid):
                left.append(pid)
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if proc.poll() is None:
                proc.kill()
            proc.wait(timeout=30)
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                if stream:
                    stream.close()
        return left


@pytest.fixture
def children(request):
    owned = Children()
    yield owned
    left = owned.end()
    assert not left or getattr(request.node, "glinto_failed", False), \
        "processes left running by the test: %s" % left


# -------------------------------------------------------------- folders

@pytest.fixture(scope="session")
def scratch_root():
    """All the tests' folders, under $TMPDIR; gone at the end unless a
    failed test kept its own."""
    root = tempfile.mkdtemp(prefix="glinto-live-")
    yield root
    if not os.listdir(root):
        os.rmdir(root)


@pytest.fixture
def folder(request, scratch_root):
    """A folder of the test's own: removed after it, kept (and named) when it
    failed."""
    name = "".join(c if c.isalnum() else "-" for c in request.node.name)[:80]
    path = tempfile.mkdtemp(prefix=name + "-", dir=scratch_root)
    request.node.glinto_folder = path
    yield path
    if getattr(request.node, "glinto_failed", False):
        print("\nkept for a look: " + path)
    else:
        shutil.rmtree(path)


def subfolder(base, name):
    path = os.path.join(base, name)
    os.mkdir(path)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ------------------------------------------------------------- X server

def server_set_up():
    """Ended with the test runner even when it is killed before it can stop
    the server (SIGTERM from the kernel, as PR_SET_PDEATHSIG asks)."""
    as_from_a_shell()
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM, 0, 0, 0)


class XServer:
    """Xvfb on the first free display number, stopped cleanly: its lock file
    and socket in /tmp go with it."""

    def __init__(self, size):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True,
                                     preexec_fn=server_set_up)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as f:
            number = f.readline().strip().decode()
        if not number:
            self.proc.wait(timeout=30)
            raise RuntimeError("Xvfb did not start (exit %s)" % self.proc.returncode)
        self.number = number
        self.display = ":" + number
        # Each file by its inode and change time: a server that takes the
        # number next may get a freed inode back, but not the time.
        self.inodes = []
        self.stamps = []
        for path in self.paths():
            try:
                seen = os.stat(path)
                self.inodes.append(seen.st_ino)
                self.stamps.append((seen.st_ino, seen.st_ctime_ns))
            except OSError:
                self.inodes.append(None)
                self.stamps.append(None)
        record = os.environ.get("GLINTO_LIVE_X_RECORD")
        if record:
            with open(record, "a") as f:
                f.write("%d %s\n" % (self.proc.pid, " ".join(
                    "%s:%s" % (p, i) for p, i in zip(self.paths(), self.inodes) if i)))

    def paths(self):
        return "/tmp/.X%s-lock" % self.number, "/tmp/.X11-unix/X%s" % self.number

    def files(self):
        """What is left of this server in /tmp: the same files, not others of
        the same name (another server may take the number once this one is
        gone)."""
        left = []
        for path, stamp in zip(self.paths(), self.stamps):
            try:
                seen = os.stat(path)
                if (seen.st_ino, seen.st_ctime_ns) == stamp:
                    left.append(path)
            except OSError:
                pass
        return left

    def end(self):
        """SIGTERM: the server drops its clients at once, as when it dies, and
        removes its files."""
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.files()


@pytest.fixture(scope="session")
def x_server():
    server = XServer("1600x1200x24")
    yield server
    left = server.end()
    assert not left, "Xvfb left %s" % left


@pytest.fixture
def own_x_server():
    """A server of the test's own, to be ended at will."""
    server = XServer("1024x768x24")
    yield server
    left = server.end()
    assert not left, "Xvfb left %s" % left


# ---------------------------------------------------------------- strace

def strace(inject):
    """strace with `inject` on fsync, which the save calls once the whole
    picture is written and before the rename."""
    assert STRACE, "the live tests need strace (scripts/live_test.sh installs it)"
    return [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", inject]


def traced(proc, seconds=30):
    """The pid of the program that strace `proc` started."""
    end = time.monotonic() + seconds
    while time.monotonic() < end and proc.poll() is None:
        try:
            with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                found = f.read().split()
            if found:
                return int(found[0])
        except OSError:
            pass
        time.sleep(0.002)
    return None


# ------------------------------------------------------ program's threads

def thread_state(pid, tid=None):
    """(state, system call number or None, its arguments) of a thread."""
    tid = tid or pid
    try:
        with open("/proc/%d/task/%d/stat" % (pid, tid)) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/task/%d/syscall" % (pid, tid)) as f:
            call = f.read().split()
    except OSError:
        return None, None, []
    if not call or call[0] == "running" or call[0] == "-1":
        return state, None, []
    return state, int(call[0]), [int(a, 16) for a in call[1:7]]


def until(predicate, seconds=60, pause=0.002):
    end = time.monotonic() + seconds
    while True:
        if predicate():
            return True
        if time.monotonic() > end:
            return False
        time.sleep(pause)


def stopped_in_fsync(pid):
    """strace holds the program's thread at the entry of fsync."""
    state, call, _ = thread_state(pid)
    return state == "t" and call == FSYNC


def switches(pid, tid):
    try:
        with open("/proc/%d/task/%d/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def waiting_for_enter(pid, seconds=60):
    """The program's thread sleeps in poll with no time limit (a wait: only
    a new line or a key in the window wakes it), and stays there while each
    other thread (the display's, which reads the window's events at least
    once a frame period) goes round at least three more times: what had
    reached the program is handled."""
    def blocked():
        state, call, args = thread_state(pid)
        return state == "S" and call == POLL and len(args) > 2 and args[2] == 0xffffffff
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not until(blocked, max(0, end - time.monotonic())):
            return False
        try:
            others = [int(t) for t in os.listdir("/proc/%d/task" % pid) if int(t) != pid]
        except OSError:
            return False
        before = {t: switches(pid, t) for t in others}
        went_round = lambda: all(switches(pid, t) is None or before[t] is None or
                                 switches(pid, t) >= before[t] + 3 for t in others)
        until(lambda: went_round() or not blocked(), max(0, end - time.monotonic()))
        if blocked() and went_round():
            return True
    return False


# ------------------------------------------------------ pseudo-terminal

class Terminal:
    """A child on a pseudo-terminal of COLUMNS x ROWS cells, and what it
    wrote there. With `controlling`, the pseudo-terminal is the child's
    controlling terminal, so that the keys of job control reach it."""

    def __init__(self, children, command, folder, env, size=(100, 40), controlling=False):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
        modes = termios.tcgetattr(slave)
        modes[1] &= ~termios.OPOST  # the bytes as the program wrote them
        termios.tcsetattr(slave, termios.TCSANOW, modes)
        self.slave = slave
        self.echo_before = self.echo()
        self.echo_after = None
        self.out = b""
        set_up = (lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)) if controlling else None
        # A shell takes its job control terminal from standard error.
        self.proc = children.start(command, preexec=set_up, cwd=folder, stdin=slave, stdout=slave,
                                   stderr=slave if controlling else subprocess.PIPE, env=env)

    def echo(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.out += os.read(self.master, 1 << 16)
                except OSError:
                    return

    def until(self, predicate, seconds=60):
        end = time.monotonic() + seconds
        while time.monotonic() < end and not predicate(self.out):
            self.pump(0.05)
        return predicate(self.out)

    def type(self, text):
        os.write(self.master, text)

    def finish(self, seconds=60):
        end = time.monotonic() + seconds
        while self.proc.poll() is None and time.monotonic() < end:
            self.pump(0.05)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        # What is still in the terminal, all of it: the writer is gone.
        while select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 1 << 16)
            except OSError:
                break
            if not chunk:
                break
            self.out += chunk
        self.echo_after = self.echo()
        err = self.proc.stderr.read() if self.proc.stderr else b""
        os.close(self.master)
        os.close(self.slave)
        return self.proc.returncode, err
