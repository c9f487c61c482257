#!/usr/bin/env bash
# rom_test.sh BUILD_DIR: GLINTO.COM and VBEREC.COM of BUILD_DIR/dos on real
# VGA BIOS ROMs (Debian's SeaVGABIOS and LGPL VGABIOS images) in QEMU, under
# pytest (tests/rom; docs/rom.md): on each card of tests/rom/cards.py,
# VBEREC.COM records the card, GLINTO.COM runs with three ENTER, and the
# host build BUILD_DIR/glinto replays the recording; the report, the exit
# code, GLINTO.BMP and the screens at both graphics waits must be the
# host's. The programs boot on an image of the tests' own (no DOS). Each
# card's files stay in BUILD_DIR/rom-test/CARD.
#
# Installs what it needs when missing. Sockets go under $TMPDIR, and go.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
cd "$root"
source scripts/packages.sh
ensure_packages qemu-system-x86 seabios vgabios python3 python3-pytest g++ binutils
for f in "$build/glinto" "$build/dos/GLINTO.COM" "$build/dos/VBEREC.COM"; do
  [ -f "$f" ] || { echo "rom: $f is missing: build first (cmake --build $1)" >&2; exit 1; }
done
# No byte code, no cache in the source tree; one line a case.
export PYTHONDONTWRITEBYTECODE=1
/usr/bin/python3 -m pytest -p no:cacheprovider -rfEX --tb=short -o console_output_style=classic \
  -v --rootdir tests/rom tests/rom --build "$build" </dev/null
