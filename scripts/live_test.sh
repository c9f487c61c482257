#!/usr/bin/env bash
# live_test.sh BUILD_DIR: tests of the live displays of the program
# BUILD_DIR/glinto (built, with SDL2 and the X11 probe
# BUILD_DIR/tests/live/x11_probe):
#   - the window under an Xvfb of its own: screenshots at the waits against
#     the captures, enlarging, closing at each stage of the run; ENTER typed
#     into the window (synthetic key events) against lines of standard input;
#   - signals in the middle of the save, and the X server lost at a wait,
#     while tracing and while saving;
#   - the terminal display in a pseudo-terminal: alternate screen, 24-bit half
#     blocks, the terminal restored after a normal end and after every signal
#     that ends the run (at a wait and in the save), Ctrl-Z and fg, nothing of
#     the picture when standard output is not a terminal or TERM is dumb.
# scripts/test.sh runs it on the Release and the ThreadSanitizer builds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
cd "$root"
source scripts/packages.sh
ensure_packages xvfb xdotool strace python3
python=/usr/bin/python3
for f in "$build/glinto" "$build/tests/live/x11_probe"; do
  [ -x "$f" ] || { echo "live: $f is missing: build first (cmake --build $1)" >&2; exit 1; }
done

step() { printf '\n-- %s\n' "$*"; }

xvfb_pid=""
scratch="$(mktemp -d)"
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# An X server of our own, on the first free display number it finds.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
  done
  [ -s "$scratch/display" ] || { cat "$scratch/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$scratch/display")"
}

start_xvfb
step "window under Xvfb ($1)"
"$python" tests/live/window_test.py "$build/glinto" "$build/tests/live/x11_probe"
step "ENTER typed into the window under Xvfb ($1)"
"$python" tests/live/window_enter_test.py "$build/glinto" "$build/tests/live/x11_probe"
step "terminal display in a pseudo-terminal ($1)"
"$python" tests/live/terminal_test.py "$build/glinto"
step "live tests of $1 passed"
