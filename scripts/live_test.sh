#!/usr/bin/env bash
# live_test.sh BUILD_DIR: tests of the live displays of the program
# BUILD_DIR/glinto (built, with SDL2 and the X11 probe
# BUILD_DIR/tests/live/x11_probe), under pytest (tests/live):
#   - the window under an Xvfb of the tests' own: screenshots at the waits
#     against the captures, enlarging, closing at each stage of the run;
#     ENTER typed into the window (synthetic key events) against lines of
#     standard input;
#   - signals in the middle of the save, and the X server lost at a wait,
#     while tracing and while saving;
#   - the terminal display in a pseudo-terminal: alternate screen, 24-bit half
#     blocks, the terminal restored after a normal end and after every signal
#     that ends the run (at a wait and in the save), Ctrl-Z and fg, nothing of
#     the picture when standard output is not a terminal or TERM is dumb.
# Then the tests that send signals once more, started with INT, QUIT and HUP
# ignored (as under nohup, or in a shell's background job): the program
# under test must get the default dispositions all the same.
# Temporary folders go under $TMPDIR; the step fails if it leaves one, or an
# X server's lock file or socket in /tmp, or a process.
# scripts/test.sh runs it on the Release and the ThreadSanitizer builds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
cd "$root"
source scripts/packages.sh
ensure_packages xvfb xdotool strace python3 python3-pytest
python=/usr/bin/python3
for f in "$build/glinto" "$build/tests/live/x11_probe"; do
  [ -x "$f" ] || { echo "live: $f is missing: build first (cmake --build $1)" >&2; exit 1; }
done

tmp="${TMPDIR:-/tmp}"
before_tmp="$(ls -a "$tmp" | grep '^glinto-live-' || true)"
# The X servers the tests start: "PID PATH:INODE..." a line.
record="$(mktemp)"
trap 'rm -f "$record"' EXIT
export GLINTO_LIVE_X_RECORD="$record"

# No byte code, no cache in the source tree; one line a case.
export PYTHONDONTWRITEBYTECODE=1
pytest_run() {
  "$python" -m pytest -p no:cacheprovider -rfE --tb=short -o console_output_style=classic \
    -v --rootdir tests/live tests/live --build "$build" "$@" </dev/null
}
status=0
printf -- '-- live tests of %s\n' "$1"
pytest_run || status=1
printf -- '-- the signal tests again, started with INT, QUIT and HUP ignored\n'
(trap '' INT QUIT HUP && pytest_run -m signals) || status=1

after_tmp="$(ls -a "$tmp" | grep '^glinto-live-' || true)"
new_tmp="$(comm -13 <(echo "$before_tmp") <(echo "$after_tmp") | grep . || true)"
if [ "$status" -eq 0 ] && [ -n "$new_tmp" ]; then
  echo "live: left in $tmp: $new_tmp" >&2
  status=1
fi
# A server of ours still running, or its lock file or socket in /tmp (the
# same files: another server may have the number since).
while read -r pid files; do
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != Xvfb ] || {
    echo "live: the X server $pid is still running" >&2
    status=1
  }
  for entry in $files; do
    if [ "$(stat -c %i "${entry%:*}" 2>/dev/null)" = "${entry##*:}" ]; then
      echo "live: the X server $pid left ${entry%:*}" >&2
      status=1
    fi
  done
done <"$record"
[ "$status" -eq 0 ] && printf -- '-- live tests of %s passed\n' "$1"
exit "$status"
