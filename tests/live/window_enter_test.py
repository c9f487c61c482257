"""ENTER typed into the live window, under an X server of the tests' own,
with synthetic key events from xdotool.

- Return or keypad Enter pressed in the window ends a wait as a line of
  standard input does, and the title says so; other keys do nothing. Each
  ENTER, from the window or from standard input, ends one wait: one press
  ends one wait, and two ENTERs (one from each, or two presses while
  tracing) end two.
- A line half typed on standard input (a pipe, or a terminal) when the
  window's ENTER ends a wait stays for a later wait, which its line end
  ends; nothing after that line is read.
- Standard output and GLINTO.BMP are those of a headless run.

A wait that goes on is seen as the program asleep in poll with no time
limit while the display's thread goes round: whatever reached the program
(a key, a byte) is handled and did not end the wait.
"""
import fcntl
import os
import pty
import struct
import subprocess
import termios

import pytest

from conftest import environment, read, subfolder, until, waiting_for_enter


@pytest.fixture(scope="module")
def reference(children_of_module, glinto, tmp_reference):
    """Standard output and GLINTO.BMP of a headless run."""
    proc = children_of_module.start([glinto], cwd=tmp_reference, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=environment({"GLINTO_DISPLAY": "none"}))
    out, _ = proc.communicate(b"\n\n\n", timeout=120)
    return out, read(os.path.join(tmp_reference, "GLINTO.BMP"))


@pytest.fixture(scope="module")
def children_of_module():
    from conftest import Children
    owned = Children()
    yield owned
    assert not owned.end(), "processes left running"


@pytest.fixture(scope="module")
def tmp_reference(scratch_root):
    import shutil
    import tempfile
    path = tempfile.mkdtemp(prefix="reference-", dir=scratch_root)
    yield path
    shutil.rmtree(path)


class Keys:
    def __init__(self, display):
        self.env = environment({"DISPLAY": display})

    def title(self, window):
        r = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                           timeout=30, env=self.env)
        return r.stdout.strip()

    def press(self, window, *keys):
        """Key presses into the window, as a user's: the window takes the
        focus, then the X server's test extension sends the keys."""
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=30,
                       env=self.env)
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True, timeout=30,
                       env=self.env)


class Run:
    """glinto with the window, its standard input a pipe whose read end the
    test keeps (to see what is left unread) or a terminal."""

    def __init__(self, children, glinto, probe, display, folder, terminal=False):
        self.folder, self.probe, self.display = folder, probe, display
        if terminal:
            self.master, stdin = pty.openpty()  # canonical mode: lines
            self.keep = None
        else:
            stdin, self.master = os.pipe()
            self.keep = os.dup(stdin)
        self.proc = children.start([glinto], cwd=folder, stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE,
                                   env=environment({"GLINTO_DISPLAY": "window",
                                                    "DISPLAY": display}))
        os.close(stdin)

    def find(self, title, timeout_ms=60000):
        r = subprocess.run([self.probe, "find", title, str(timeout_ms)], capture_output=True,
                           text=True, timeout=timeout_ms / 1000 + 30,
                           env=environment({"DISPLAY": self.display}))
        return r.stdout.strip() if r.returncode == 0 else None

    def type(self, text):
        os.write(self.master, text)

    def unread(self):
        """What the program has not yet read of the pipe."""
        return struct.unpack("i", fcntl.ioctl(self.keep, termios.FIONREAD, b"\0" * 4))[0]

    def waiting(self):
        return waiting_for_enter(self.proc.pid)

    def finish(self, seconds=90):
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


@pytest.fixture
def start(children, glinto, probe, x_server, folder):
    return lambda terminal=False: Run(children, glinto, probe, x_server.display, folder,
                                      terminal)


@pytest.fixture
def keys(x_server):
    return Keys(x_server.display)


# Standard input on a terminal, standard output not: each wait names its
# ENTER on standard error.
HINTS = (b"glinto: press ENTER to show the plan view\n"
         b"glinto: press ENTER to trace the picture\n"
         b"glinto: press ENTER to write GLINTO.BMP\n")


def same_as_headless(check, label, result, folder, reference, terminal=False):
    code, out, err, _ = result
    check(code == 0, label + ": ends with 0 (got %s)" % code)
    check(out == reference[0], label + ": standard output is that of the headless run")
    check(err == (HINTS if terminal else b""), label + ": standard error: %r" % err[:200])
    path = os.path.join(folder, "GLINTO.BMP")
    check(os.path.exists(path) and read(path) == reference[1],
          label + ": GLINTO.BMP is that of the headless run")


def test_window_enters_alone(check, start, keys, folder, reference):
    run = start()
    run.type(b"\n")  # the prompt, in text mode: no window yet
    window = run.find("(wait 2)")
    assert check(window is not None, "the window says wait 2")
    name = keys.title(window)
    check("press ENTER here or in the terminal" in name, "the title says so: " + name)
    keys.press(window, "a", "space", "Escape")
    check(run.waiting() and run.find("(wait 2)", 0) is not None, "other keys end no wait")
    keys.press(window, "Return")
    window = run.find("(wait 3)")
    assert check(window is not None, "Return in the window ends wait 2")
    check(run.waiting() and not os.path.exists(os.path.join(folder, "GLINTO.BMP")),
          "one press ends one wait")
    keys.press(window, "KP_Enter")
    result = run.finish()
    same_as_headless(check, "keypad Enter at wait 3", result, folder, reference)
    check(result[3] == b"", "standard input untouched")


@pytest.mark.parametrize("terminal", [False, True], ids=["pipe", "terminal"])
def test_half_line(check, start, keys, folder, reference, terminal):
    run = start(terminal)
    run.type(b"\n")
    window = run.find("(wait 2)")
    assert check(window is not None, "the window says wait 2")
    run.type(b"half a line")
    # The program has read what it may (all of a pipe, nothing yet of a
    # terminal's unfinished line) and waits again.
    check((terminal or until(lambda: run.unread() == 0)) and run.waiting() and
          run.find("(wait 2)", 0) is not None,
          "the half line read as far as it can be, and wait 2 goes on")
    keys.press(window, "Return")
    window = run.find("(wait 3)")
    assert check(window is not None, "Return in the window ends wait 2")
    check(run.waiting(), "the half line does not end wait 3")
    run.type(b", and its end\n" + (b"" if terminal else b"after the run\n"))
    result = run.finish()
    same_as_headless(check, "its line end ends wait 3", result, folder, reference, terminal)
    if not terminal:
        check(result[3] == b"after the run\n",
              "nothing after the line is read: %r left" % result[3])


@pytest.mark.parametrize("keys_only", [False, True],
                         ids=["one ENTER from the window, one from standard input",
                              "two presses while tracing"])
def test_two_enters(check, start, keys, folder, reference, keys_only):
    run = start()
    run.type(b"\n")
    window = run.find("(wait 2)")
    assert check(window is not None, "the window says wait 2")
    if keys_only:
        keys.press(window, "Return", "Return")  # the second while the picture is traced
    else:
        keys.press(window, "Return")
        run.type(b"\n")
    result = run.finish()
    same_as_headless(check, "they end waits 2 and 3", result, folder, reference)
    check(result[3] == b"", "nothing left unread")
