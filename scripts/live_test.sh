#!/usr/bin/env bash
# Tests of the live displays, on the Release build in the folder given
# (default: build, binary build/glinto):
#   - the window under Xvfb: screenshots at the waits against the captures,
#     enlarging, closing at each stage of the run;
#   - signals in the middle of the save, and the X server lost at a wait,
#     while tracing and while saving;
#   - the terminal display in a pseudo-terminal: alternate screen, 24-bit half
#     blocks, the terminal restored after a normal end and after every signal
#     that ends the run (at a wait and in the save), Ctrl-Z and fg, nothing of
#     the picture when standard output is not a terminal or TERM is dumb;
#   - a build without SDL2: it builds and runs without the window;
#   - a ThreadSanitizer build: the unit tests and both display tests again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/packages.sh
ensure_packages "${GLINTO_BUILD_PACKAGES[@]}" xvfb libx11-dev python3 googletest libgtest-dev \
  libbenchmark-dev strace
build="${1:-build}"
jobs="$(nproc)"
python=/usr/bin/python3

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

# Both display tests against one build folder.
display_tests() {
  local folder="$1"
  cmake --build "$folder" -j"$jobs" --target glinto x11_probe >/dev/null
  step "window under Xvfb ($folder)"
  "$python" tests/live/window_test.py "$folder/glinto" "$folder/tests/live/x11_probe"
  step "terminal display in a pseudo-terminal ($folder)"
  "$python" tests/live/terminal_test.py "$folder/glinto"
}

start_xvfb
# Configured again: the probe needs X11's headers, installed above if missing.
cmake -S . -B "$build" >/dev/null
display_tests "$build"

step "build without SDL2"
cmake -S . -B build-live-nosdl -DCMAKE_BUILD_TYPE=Debug -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-live-nosdl -j"$jobs" --target glinto >/dev/null
(
  cd "$scratch"
  printf '\n\n\n' | GLINTO_DISPLAY=none "$root/$build/glinto" >headless.out
  printf '\n\n\n' | GLINTO_DISPLAY=window "$root/build-live-nosdl/glinto" >nosdl.out 2>nosdl.err
  cmp headless.out nosdl.out
  grep -q "no window support" nosdl.err
  [ "$(wc -l <nosdl.err)" -eq 1 ]
)
echo "ok   builds, runs headless and says so in one line"

step "ThreadSanitizer build"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLINTO_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" >/dev/null
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
ctest --test-dir build-tsan --output-on-failure -j"$jobs"
display_tests build-tsan

step "live tests passed"
