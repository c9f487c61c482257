"""The hint of a redirected run: when standard input is a terminal and
standard output is not (the prompt went to a file or a pipe), each wait
names on standard error the ENTER it waits for, before it reads a byte;
standard output stays byte for byte that of a plain run. With standard
output on the terminal too, or standard input not a terminal, no hint.
"""
import os
import pty
import subprocess

import pytest

from conftest import Terminal, environment, read, thread_state, until

READ = 0  # x86-64 system call number of read


def hints(output):
    return [b"glinto: press ENTER to show the plan view\n",
            b"glinto: press ENTER to trace the picture\n",
            b"glinto: press ENTER to write " + output + b"\n"]


def reads_done(pid):
    """How many reads the program has finished (a read still blocked is not
    counted yet)."""
    try:
        with open("/proc/%d/io" % pid) as f:
            return int(dict(line.split(": ") for line in f.read().splitlines())["syscr"])
    except (OSError, KeyError, ValueError):
        return None


class Waits:
    """Finds the program's waits one after the other: its thread asleep in a
    read of standard input, after every read that was under way at the last
    wait has finished (so that the read an ENTER has just ended is not
    taken for the next wait)."""

    def __init__(self, proc):
        self.proc = proc
        self.reads = -1

    def at_wait(self):
        done = reads_done(self.proc.pid)
        state, call, args = thread_state(self.proc.pid)
        if done is None or done <= self.reads or state != "S" or call != READ or args[:1] != [0]:
            return False
        self.reads = done
        return True

    def next(self, pump=lambda: None):
        """True at the next wait; false once the program has ended."""
        found = []

        def reached():
            pump()
            if self.at_wait():
                found.append(True)
            return found or self.proc.poll() is not None
        until(reached, 60)
        return bool(found)


def plain_report(children, glinto, folder):
    """Standard output of a run with pipes only, and the picture it wrote."""
    plain = os.path.join(folder, "plain")
    os.mkdir(plain)
    proc = children.start([glinto], cwd=plain, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=environment())
    out, err = proc.communicate(b"\n\n\n", timeout=120)
    assert proc.returncode == 0 and err == b"", err
    return out, read(os.path.join(plain, "GLINTO.BMP"))


@pytest.mark.parametrize("where", ["pipe", "file"])
@pytest.mark.parametrize("arguments, output", [([], b"GLINTO.BMP"),
                                               (["-o", "pic.bmp"], b"pic.bmp")])
def test_a_redirected_run_names_each_enter_before_it_waits(children, glinto, folder, check,
                                                           where, arguments, output):
    report, picture = plain_report(children, glinto, folder)
    master, slave = pty.openpty()
    err_path = os.path.join(folder, "err.txt")
    out_path = os.path.join(folder, "out.txt")
    try:
        with open(err_path, "wb") as err, open(out_path, "wb") as out:
            proc = children.start([glinto] + arguments, cwd=folder, stdin=slave,
                                  stdout=subprocess.PIPE if where == "pipe" else out,
                                  stderr=err, env=environment())
        waits = Waits(proc)
        for wait in range(3):
            check(waits.next(), "wait %d: the program reads standard input" % (wait + 1))
            check(read(err_path) == b"".join(hints(output)[:wait + 1]),
                  "wait %d: the hints so far on standard error: %r" % (wait + 1, read(err_path)))
            os.write(master, b"\n")
        got = proc.stdout.read() if where == "pipe" else b""
        check(proc.wait(timeout=120) == 0, "exit code 0")
    finally:
        os.close(master)
        os.close(slave)
    if where == "file":
        got = read(out_path)
    check(got == report, "standard output byte for byte that of a plain run")
    check(read(err_path) == b"".join(hints(output)), "the three hints, nothing else")
    check(read(os.path.join(folder, output.decode())) == picture, "the picture written")


def test_no_hint_when_standard_output_is_the_terminal_too(children, glinto, folder, check):
    report, _ = plain_report(children, glinto, folder)
    term = Terminal(children, [glinto], folder, environment())
    waits = Waits(term.proc)
    for wait in range(3):
        check(waits.next(lambda: term.pump(0.01)),
              "wait %d: the program reads standard input" % (wait + 1))
        term.type(b"\n")
    code, err = term.finish()
    check(code == 0, "exit code 0")
    check(err == b"", "nothing on standard error: %r" % err)
    check(b"glinto:" not in term.out, "no hint on the terminal")
    # The report, with the typed lines echoed by the terminal among it.
    check(term.out.replace(b"\n", b"") == report.replace(b"\n", b""), "the report on the terminal")


def test_no_hint_when_standard_input_is_not_a_terminal(children, glinto, folder, check):
    master, slave = pty.openpty()
    try:
        # Standard output on a terminal or not: input from a pipe is not typed.
        for stdout in (subprocess.PIPE, slave):
            proc = children.start([glinto], cwd=folder, stdin=subprocess.PIPE, stdout=stdout,
                                  stderr=subprocess.PIPE, env=environment())
            _, err = proc.communicate(b"\n\n\n", timeout=120)
            check(proc.returncode == 0, "exit code 0")
            check(err == b"", "nothing on standard error: %r" % err)
    finally:
        os.close(master)
        os.close(slave)
