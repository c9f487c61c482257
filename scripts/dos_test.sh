#!/usr/bin/env bash
# dos_test.sh BUILD_DIR: runs the DOS programs of BUILD_DIR/platform/dos in
# two emulated PCs whose VESA BIOS is not ours, and checks them against the
# host build BUILD_DIR/glinto replaying the adapter that VBEREC.COM recorded
# in the same emulator. The host build of VBEREC, replaying each recording,
# records the very same bytes again.
#
# DOSBox 0.74 (Debian's dosbox):
#   S3 card, whose mode 112h has 32 bits per pixel: the adapter report, then
#   "Mode 112h isn't a 16M color mode", exit code 1; the output equal to the
#   host's for the recording.
#   ET4000 card, no VBE: "Not a VESA card", exit code 1; likewise.
# DOSBox-X (npm package "emulators"), S3 card with 112h at 24 bits:
#   without a co-processor: "Numeric co-processor required", exit code 255;
#   the whole run with three lines of input: exit code 0, OUT.TXT and
#   GLINTO.BMP byte for byte equal to the host's;
#   a run from the keyboard: the screens at the two graphics waits equal to
#   the host's captures of the plan view and of the picture, all 640 x 480
#   pixels, and GLINTO.BMP equal too;
#   GLINTOSK.COM, the whole run with a stack gauge, where a folder takes the
#   name GLINTO.BMP: exit code 1, standard output as in a good run, and the
#   deepest stack use leaves at least 4 KB of the reserve to the BIOS and
#   interrupt handlers.
#
# Installs what it needs when missing. Any mismatch ends it with exit code 1.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
cd "$root"
source scripts/packages.sh

host="$build/glinto"
recorder="$build/vberec"
dos="$build/platform/dos"
work="$build/dos-test"
passed=0

fail() {
  echo "dos: FAILED: $*" >&2
  exit 1
}
pass() {
  passed=$((passed + 1))
  echo "ok: $*"
}
# same FILE EXPECTED_FILE WHAT
same() {
  [ -f "$1" ] || fail "$3: $1 is missing"
  if ! cmp -s "$1" "$2"; then
    cmp "$1" "$2" >&2 || true
    diff -a <(od -An -c "$2") <(od -An -c "$1") | head -20 >&2 || true
    fail "$3: $1 differs from $2"
  fi
  pass "$3"
}
# exit_code DIR: the code that the batch file wrote to DIR/EXIT.TXT.
exit_code() { tr -d '\r\n ' <"$1/EXIT.TXT" 2>/dev/null || echo none; }
# expect_code DIR CODE WHAT
expect_code() {
  local code
  code="$(exit_code "$1")"
  [ "$code" = "$2" ] || fail "$3: exit code $code, expected $2"
  pass "$3: exit code $2"
}

# The batch lines that run PROGRAM... and write its exit code to EXIT.TXT.
run_bat() {
  printf '%s\r\n' "$@" \
    'IF ERRORLEVEL 255 GOTO E255' 'IF ERRORLEVEL 2 GOTO E2' 'IF ERRORLEVEL 1 GOTO E1' \
    'ECHO 0> EXIT.TXT' 'GOTO END' ':E255' 'ECHO 255> EXIT.TXT' 'GOTO END' \
    ':E2' 'ECHO 2 to 254> EXIT.TXT' 'GOTO END' ':E1' 'ECHO 1> EXIT.TXT' ':END'
}

# A fresh folder with the named programs and three lines of input.
stage() {
  local dir="$work/$1"
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  local p
  for p in "$@"; do cp "$dos/$p" "$dir/"; done
  printf '\r\n\r\n\r\n' >"$dir/IN.TXT"
}

# host_replay RECORDING DIR: the host build replays the recording with three
# ENTER in DIR, which gets out.txt, exit.txt, the captures and GLINTO.BMP.
host_replay() {
  rm -rf "$2"
  mkdir -p "$2"
  local code=0
  (cd "$2" && printf '\n\n\n' | GLINTO_DISPLAY=none GLINTO_ADAPTER="$1" GLINTO_CAPTURE=. \
    "$host" >out.txt) || code=$?
  echo "$code" >"$2/exit.txt"
}

# rerecord RECORDING DIR: the host's VBEREC replays RECORDING and records it
# in DIR again, byte for byte.
rerecord() {
  rm -rf "$2"
  mkdir -p "$2"
  (cd "$2" && GLINTO_DISPLAY=none GLINTO_ADAPTER="$1" "$recorder" >vberec.txt) ||
    fail "the host's VBEREC replaying $1"
  same "$2/ADAPTER.VBE" "$1" "the host's VBEREC replaying $1 records it unchanged"
}

# dosbox MACHINE DIR: DOSBox 0.74 runs DIR/RUN.BAT on drive C: = DIR.
dosbox074() {
  local machine="$1" dir="$2"
  {
    printf '[sdl]\noutput=surface\n[dosbox]\nmachine=%s\nmemsize=16\n' "$machine"
    printf '[cpu]\ncore=normal\ncputype=386\ncycles=max\n'
    printf '[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n'
    printf '[autoexec]\nmount c "%s"\nc:\nCALL RUN.BAT\nexit\n' "$dir"
  } >"$dir.conf"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work" \
    timeout 120 dosbox -conf "$dir.conf" >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; fail "DOSBox 0.74 ($machine) did not end by itself"; }
}

# --- What is needed --------------------------------------------------------
ensure_packages dosbox
command -v node >/dev/null && command -v npm >/dev/null || ensure_packages nodejs npm
want="$(node -p 'require("./tests/dos/package-lock.json").packages["node_modules/emulators"].version')"
have="$(node -p 'require("./tests/dos/node_modules/emulators/package.json").version' 2>/dev/null || true)"
if [ "$have" != "$want" ]; then
  (cd tests/dos && npm ci --no-audit --no-fund --loglevel=error)
fi
for f in "$host" "$recorder" "$dos/GLINTO.COM" "$dos/VBEREC.COM"; do
  [ -f "$f" ] || fail "$f is missing: build first (cmake --build $build)"
done
cmake --build "$build" --target GLINTOSK_com >/dev/null
stack_reserve="$(sed -n 's/.* stack \([0-9]*\) bytes.*/\1/p' "$dos/GLINTOSK.size")"
rm -rf "$work"
mkdir -p "$work"

# dosboxx LOG LIMIT_SECONDS dosboxx.js-ARGUMENTS...: a DOSBox-X run, its
# output to LOG. The WebAssembly emulator now and then traps on its own
# ("null function or function signature mismatch", about one run in a
# dozen); such a run, exit code 3 with nothing compared yet, is made once
# more. Any other failure is final.
dosboxx() {
  local log="$1" limit="$2"
  shift 2
  local attempt code child
  : >"$log"
  for attempt in 1 2; do
    DOSBOXX_TIME_LIMIT_MS=$((limit * 1000)) timeout $((limit + 60)) node tests/dos/dosboxx.js "$@" \
      >>"$log" 2>&1 &
    child=$!
    trap 'kill "$child" 2>/dev/null; exit 143' TERM
    code=0
    wait "$child" || code=$?
    trap - TERM
    [ "$code" -eq 3 ] || return "$code"
    echo "dos: DOSBox-X itself failed (attempt $attempt of 2): $*" | tee -a "$log" >&2
  done
  return 3
}

# --- The whole DOSBox-X runs take longest: they start first ------------------
stage x-full GLINTO.COM VBEREC.COM
run_bat 'VBEREC.COM > VBEREC.TXT' 'GLINTO.COM < IN.TXT > OUT.TXT' >"$work/x-full/RUN.BAT"
# The keyboard run: no redirection, ENTER pressed whenever the screen
# stands still, the screen taken at both graphics waits.
stage x-keys GLINTO.COM VBEREC.COM
run_bat 'VBEREC.COM > VBEREC.TXT' 'GLINTO.COM' >"$work/x-keys/RUN.BAT"
# The stack gauge, in a run whose bitmap cannot be created: a folder holds
# the name GLINTO.BMP.
stage x-stack GLINTOSK.COM VBEREC.COM
run_bat 'VBEREC.COM > VBEREC.TXT' 'MD GLINTO.BMP' 'GLINTOSK.COM < IN.TXT > OUT.TXT' >"$work/x-stack/RUN.BAT"
started=$SECONDS
dosboxx "$work/x-full.log" 300 batch "$work/x-full" &
full_pid=$!
dosboxx "$work/x-keys.log" 300 keys "$work/x-keys" "$work/x-keys/plan.png" "$work/x-keys/image.png" &
keys_pid=$!
dosboxx "$work/x-stack.log" 300 batch "$work/x-stack" &
stack_pid=$!
# A failed check ends the script; the emulators still running end with it.
trap 'kill "$full_pid" "$keys_pid" "$stack_pid" 2>/dev/null || true' EXIT

# --- DOSBox 0.74 ------------------------------------------------------------
echo "DOSBox 0.74: S3 (mode 112h at 32 bits per pixel) and ET4000 (no VBE)"
for machine in svga_s3 svga_et4000; do
  stage "$machine" GLINTO.COM VBEREC.COM
  run_bat 'VBEREC.COM > VBEREC.TXT' 'GLINTO.COM < IN.TXT > OUT.TXT' >"$work/$machine/RUN.BAT"
  dosbox074 "$machine" "$work/$machine"
  expect_code "$work/$machine" 1 "DOSBox 0.74 $machine GLINTO.COM"
  host_replay "$work/$machine/ADAPTER.VBE" "$work/$machine/host"
  [ "$(cat "$work/$machine/host/exit.txt")" = 1 ] || fail "host replay of $machine: exit code $(cat "$work/$machine/host/exit.txt"), expected 1"
  same "$work/$machine/OUT.TXT" "$work/$machine/host/out.txt" "DOSBox 0.74 $machine output equal to the host replaying its recording"
  rerecord "$work/$machine/ADAPTER.VBE" "$work/$machine/rerecord"
done
last_line() { tail -c 200 "$1" | tr -d '\r' | sed -n '$p'; }
[ "$(last_line "$work/svga_s3/OUT.TXT")" = "Press ENTERMode 112h isn't a 16M color mode" ] ||
  fail "DOSBox 0.74 S3: the output does not end with the prompt and \"Mode 112h isn't a 16M color mode\""
grep -q "^ mode 112h at .*Graphic 640x480x4294967296"$'\r'"\$" "$work/svga_s3/OUT.TXT" ||
  fail "DOSBox 0.74 S3: the report has no line of mode 112h at 32 bits per pixel"
pass "DOSBox 0.74 S3: report with mode 112h at 32 bits per pixel, then the mode is refused"
[ "$(cat "$work/svga_et4000/OUT.TXT")" = $'Not a VESA card\r' ] ||
  fail "DOSBox 0.74 ET4000: the output is not the one line \"Not a VESA card\""
pass "DOSBox 0.74 ET4000: \"Not a VESA card\" alone"

# --- DOSBox-X ---------------------------------------------------------------
echo "DOSBox-X: S3 with mode 112h at 24 bits per pixel"
stage x-nofpu GLINTO.COM
run_bat 'GLINTO.COM < IN.TXT > OUT.TXT' >"$work/x-nofpu/RUN.BAT"
DOSBOXX_FPU=false dosboxx "$work/x-nofpu.log" 120 batch "$work/x-nofpu" ||
  { cat "$work/x-nofpu.log" >&2; fail "DOSBox-X without a co-processor"; }
expect_code "$work/x-nofpu" 255 "DOSBox-X without a co-processor"
printf 'Numeric co-processor required\r\n' >"$work/x-nofpu/expected.txt"
same "$work/x-nofpu/OUT.TXT" "$work/x-nofpu/expected.txt" "DOSBox-X without a co-processor: the one message"

echo "DOSBox-X: waiting for the whole runs"
wait "$full_pid" || { cat "$work/x-full.log" >&2; fail "DOSBox-X whole run"; }
grep -h 'finished in' "$work/x-full.log" || true
expect_code "$work/x-full" 0 "DOSBox-X whole run"
host_replay "$work/x-full/ADAPTER.VBE" "$work/x-full/host"
rerecord "$work/x-full/ADAPTER.VBE" "$work/x-full/rerecord"
[ "$(cat "$work/x-full/host/exit.txt")" = 0 ] || fail "host replay of the DOSBox-X recording: exit code $(cat "$work/x-full/host/exit.txt")"
same "$work/x-full/OUT.TXT" "$work/x-full/host/out.txt" "DOSBox-X OUT.TXT equal to the host replaying its recording"
grep -q "^ mode 112h at .*Graphic 640x480x16777216"$'\r'"\$" "$work/x-full/OUT.TXT" ||
  fail "DOSBox-X: the report has no line of mode 112h at 24 bits per pixel"
same "$work/x-full/GLINTO.BMP" "$work/x-full/host/GLINTO.BMP" "DOSBox-X GLINTO.BMP equal to the host's"

wait "$keys_pid" || { cat "$work/x-keys.log" >&2; fail "DOSBox-X keyboard run"; }
grep -h 'finished in' "$work/x-keys.log" || true
expect_code "$work/x-keys" 0 "DOSBox-X keyboard run"
host_replay "$work/x-keys/ADAPTER.VBE" "$work/x-keys/host"
for shot in plan:wait-2 image:wait-3; do
  node tests/dos/compare_frame.js "$work/x-keys/host/${shot#*:}.png" "$work/x-keys/${shot%:*}.png" ||
    fail "DOSBox-X: the screen at the ${shot%:*} wait differs from the host's capture"
  pass "DOSBox-X: the ${shot%:*} on the emulated screen equal to the host's, pixel for pixel"
done
same "$work/x-keys/GLINTO.BMP" "$work/x-keys/host/GLINTO.BMP" "DOSBox-X keyboard run: GLINTO.BMP equal to the host's"

wait "$stack_pid" || { cat "$work/x-stack.log" >&2; fail "DOSBox-X whole run of GLINTOSK.COM"; }
grep -h 'finished in' "$work/x-stack.log" || true
expect_code "$work/x-stack" 1 "DOSBox-X GLINTOSK.COM, GLINTO.BMP not to be created"
host_replay "$work/x-stack/ADAPTER.VBE" "$work/x-stack/host"
same "$work/x-stack/OUT.TXT" "$work/x-stack/host/out.txt" "DOSBox-X GLINTOSK.COM: standard output as in a good run"
used="$(tr -d '\r\n ' <"$work/x-stack/STACK.TXT" 2>/dev/null || true)"
[ -n "$used" ] || fail "GLINTOSK.COM wrote no STACK.TXT"
[ $((used + 4096)) -le "$stack_reserve" ] ||
  fail "the deepest stack use, $used bytes, leaves less than 4 KB of the $stack_reserve reserved"
pass "deepest stack use $used of $stack_reserve bytes reserved"

echo "the three whole DOSBox-X runs, side by side, took $((SECONDS - started)) s"
echo "dos: $passed passed, 0 failed"
