"""GLINTO.COM and VBEREC.COM on real VGA BIOS ROMs in QEMU, against the host
build replaying what VBEREC.COM recorded on the same card: the report byte
for byte, the exit code, GLINTO.BMP byte for byte, and the screens at both
graphics waits pixel for pixel. Cards that give a message instead of the
picture: that message and exit code 1, and no file."""
import os

import pytest

import cards
import pictures


def cases(check, pictures_only=False):
    return [pytest.param(c, id=c.name) for c in cards.CARDS
            if c.outcome == cards.PICTURE or not pictures_only]


def _run(card_runs, card):
    run = card_runs[card.name].result()
    assert run.record.exit_code == 0, f"VBEREC.COM: {run.record.problem or 'exit code %s' % run.record.exit_code}"
    return run


def _ended(run):
    """The GLINTO.COM boot ended by itself: else why not."""
    p = run.program
    assert p.problem is None, f"GLINTO.COM on {run.card.name}: {p.problem}"


@pytest.mark.parametrize("card", cases("recording"))
def test_recording(card_runs, card):
    run = _run(card_runs, card)
    assert run.record.stdout == b"ADAPTER.VBE written\r\n"
    assert sorted(run.record.files) == ["ADAPTER.VBE"], "files left by VBEREC.COM"


@pytest.mark.parametrize("card", cases("report"))
def test_report(card_runs, card):
    """GLINTO.COM's standard output is the host's replay of the recording."""
    run = _run(card_runs, card)
    out, host = run.program.stdout, run.host_stdout
    if out != host:
        lines = zip(out.split(b"\n"), host.split(b"\n"))
        first = next(((i, a, b) for i, (a, b) in enumerate(lines) if a != b), None)
        pytest.fail(f"{card.name}: the report differs from the host's"
                    f" ({len(out)} and {len(host)} bytes); first differing line: {first}"
                    f" (files in {run.folder})")


@pytest.mark.parametrize("card", cases("exit code"))
def test_exit_code(card_runs, card):
    run = _run(card_runs, card)
    _ended(run)
    expected = 0 if card.outcome == cards.PICTURE else 1
    assert (run.program.exit_code, run.host_exit) == (expected, expected)
    if card.outcome == "Not a VESA card":  # the one message, before any report
        assert run.program.stdout == b"Not a VESA card\r\n"
    elif card.outcome != cards.PICTURE:
        assert run.program.stdout.endswith(b"Press ENTER" + card.outcome.encode() + b"\r\n")
        assert run.program.stderr == b""


@pytest.mark.parametrize("card", cases("GLINTO.BMP"))
def test_picture_file(card_runs, card):
    """GLINTO.BMP byte for byte the host's, and no other file; none on a
    card that gives a message."""
    run = _run(card_runs, card)
    _ended(run)
    files = run.program.files
    if card.outcome != cards.PICTURE:
        assert files == {} and "GLINTO.BMP" not in run.host_files
        return
    assert sorted(files) == ["GLINTO.BMP"], "files left by GLINTO.COM"
    assert len(files["GLINTO.BMP"]) == 921654
    assert files["GLINTO.BMP"] == run.host_files["GLINTO.BMP"], \
        f"GLINTO.BMP differs from the host's (in {run.folder})"


@pytest.mark.parametrize("wait", [2, 3], ids=["plan view", "picture"])
@pytest.mark.parametrize("card", cases("screens", pictures_only=True))
def test_screen(card_runs, card, wait):
    """The screen at a graphics wait, all 640 x 480 pixels, is the host's
    capture there."""
    run = _run(card_runs, card)
    screens = run.program.screens
    assert len(screens) >= wait, f"GLINTO.COM read standard input {len(screens)} times: " \
        f"{run.program.problem}"
    width, height, pixels = pictures.read_ppm(screens[wait - 1])
    assert (width, height) == (640, 480), f"the screen is {width} x {height}"
    host = pictures.read_png(os.path.join(run.folder, "host", f"wait-{wait}.png"))
    assert host[:2] == (640, 480)
    where = pictures.first_difference(pixels, host[2], width)
    assert where is None, f"first differing pixel at {where}: {screens[wait - 1]}"
