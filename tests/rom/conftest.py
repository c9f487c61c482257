"""What the ROM tests share: the boot image of each program, and the runs on
every card (cards.py), side by side, one for each processor this test may
use: VBEREC.COM records the card, GLINTO.COM runs on it, the host build
replays the recording. Every run's files go to BUILD_DIR/rom-test/CARD
(kept: a failed check names what it compares there).

    python3 -m pytest tests/rom --build BUILD_DIR
"""
import concurrent.futures
import os
import shutil
import subprocess
import time

import pytest

import cards
import image
import machine

# Seconds for each stage of a boot: to the first read of standard input or
# the end, and from each read to the next or the end. A whole run of
# GLINTO.COM takes a few seconds in QEMU; a card whose program is lost ends
# with the limit of its stage. The limits are bounds for a hang, with room
# for a small machine that other work keeps busy.
# GLINTO.COM reads three lines of one byte each.
LIMITS = {"first": 240, "wait": 480, "whole": 900, "reads": 6}
HOST_LIMIT = 300


def pytest_addoption(parser):
    parser.addoption("--build", required=True, help="the build folder (glinto, dos/*.COM)")


class CardRun:
    def __init__(self, card, folder):
        self.card = card
        self.folder = folder
        self.record = None  # machine.Run of VBEREC.COM
        self.program = None  # machine.Run of GLINTO.COM
        self.host_stdout = b""
        self.host_exit = None
        self.host_files = {}
        self.seconds = 0.0


def _host_replay(build, recording, folder):
    os.makedirs(folder)
    env = dict(os.environ, GLINTO_DISPLAY="none", GLINTO_ADAPTER=recording, GLINTO_CAPTURE=".")
    done = subprocess.run([os.path.join(build, "glinto")], cwd=folder, input=b"\n\n\n",
                          stdout=subprocess.PIPE, env=env, timeout=HOST_LIMIT)
    return done.stdout, done.returncode


def _run_card(build, images, card, folder):
    started = time.monotonic()
    run = CardRun(card, folder)
    run.record = machine.run(card, images["VBEREC"], os.path.join(folder, "vberec"), LIMITS)
    recording = run.record.files.get("ADAPTER.VBE")
    if recording is not None:
        path = os.path.join(folder, "ADAPTER.VBE")
        open(path, "wb").write(recording)
        run.program = machine.run(card, images["GLINTO"], os.path.join(folder, "glinto"), LIMITS)
        for name, data in run.program.files.items():
            open(os.path.join(folder, "glinto", name), "wb").write(data)
        host = os.path.join(folder, "host")
        run.host_stdout, run.host_exit = _host_replay(build, path, host)
        run.host_files = {n: open(os.path.join(host, n), "rb").read() for n in os.listdir(host)}
    run.seconds = time.monotonic() - started
    return run


@pytest.fixture(scope="session")
def build(request):
    return os.path.abspath(request.config.getoption("--build"))


@pytest.fixture(scope="session")
def card_runs(build):
    """card name -> a future of its CardRun; all started at once."""
    work = os.path.join(build, "rom-test")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    boot, resident = image.build(os.path.join(work, "image"))
    images = {}
    for program in ("VBEREC", "GLINTO"):
        images[program] = os.path.join(work, "image", program + ".IMG")
        image.disk_image(boot, resident, os.path.join(build, "dos", program + ".COM"),
                         images[program])
    workers = len(os.sched_getaffinity(0))
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers)
    futures = {c.name: pool.submit(_run_card, build, images, c, os.path.join(work, c.name))
               for c in cards.CARDS}
    yield futures
    pool.shutdown(wait=True)
    _times.extend((name, f.result().seconds) for name, f in futures.items() if f.done() and
                  not f.exception())


_times = []


def pytest_terminal_summary(terminalreporter):
    if _times:
        terminalreporter.write_line("seconds per card (VBEREC.COM, GLINTO.COM, host replay):")
        for name, seconds in _times:
            terminalreporter.write_line(f"  {name:28} {seconds:6.1f}")
