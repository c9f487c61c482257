#!/usr/bin/env bash
# Builds everything and runs every test, side by side where the machine
# allows:
#   bash scripts/test.sh            every step
#   bash scripts/test.sh STEP...    the named steps, with the steps they
#                                   need (release-tests builds release first)
#   bash scripts/test.sh --list     the steps, one line each
# The steps:
#   release       the Release build (build/release, as scripts/run.sh
#                 configures it), then its unit and end-to-end tests, the
#                 live displays, the DOS programs in emulators, the DOS
#                 cost model, what a user installs, the web page in
#                 headless Chromium, and mutations of the code that its
#                 tests must catch;
#   fuzz          bounded libFuzzer runs of the recorded-adapter reader and
#                 of the machine that installs what it reads;
#   asan, tsan    the tests again under AddressSanitizer and UBSan, and under
#                 ThreadSanitizer (with the live displays), built at -O1;
#   clang         the host program built with clang: its tests, the same
#                 GLINTO.BMP and the same DOS programs as the Release build;
#   nosdl         the AddressSanitizer build is also the one without SDL2:
#                 it runs without the window and says so in one line;
#   format        every C++ source as clang-format 14 lays it out.
# Each build is the preset of its name in CMakePresets.json, in build/NAME
# (release, asan, tsan, clang; fuzz by scripts/fuzz.sh, mutants by
# scripts/mutants.sh), warnings as errors.
# Each step writes its whole output to build/logs/STEP.log and runs with
# TMPDIR in build/tmp/STEP, which it must leave empty; the command prints a
# line as each step starts and ends, the log of each step that failed, and
# a summary (exit code 1 when a step failed or the run left a name of the
# project's, or an X server's lock, in /tmp). GLINTO_JOBS sets the parallel
# compile jobs of a build (default: the processors this command may use).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/packages.sh
source scripts/steps.sh
jobs="${GLINTO_JOBS:-$(nproc)}"
# Every build is a preset of CMakePresets.json, in build/PRESET: its options
# are kept there (warnings as errors, testing on; the sanitizer builds at
# -O1 with line tables and host-only: no 16-bit objects, DOS programs or
# benchmarks).

release_build() {
  cmake --preset release
  cmake --build --preset release -j"$jobs"
  # The DOS test programs too, so that no step beside another builds in it.
  if dos_enabled build/release; then
    cmake --build --preset release -j"$jobs" --target GLINTOSK_com GLINTOSV_com SCREENTX_com
  fi
}
# other_build PRESET: the whole default build of the preset, at a lower
# priority than the tests that run beside it.
other_build() {
  cmake --preset "$1"
  nice -n 10 cmake --build --preset "$1" -j"$jobs"
}
unit_tests() { ctest --test-dir "$1" --no-tests=error --output-on-failure -j"$jobs"; }
dos_enabled() { grep -qx 'GLINTO_DOS_BUILD:INTERNAL=ON' "$1/CMakeCache.txt"; }

# headless_run GLINTO FOLDER: a whole run with three ENTER in FOLDER.
headless_run() {
  rm -rf "$2"
  mkdir -p "$2"
  (cd "$2" && printf '\n\n\n' | GLINTO_DISPLAY=none "$1" >out.txt)
}
# same_run BUILD WHAT: BUILD's program writes what the Release one does.
same_run() {
  local scratch="build/logs/$2"
  headless_run "$root/build/release/glinto" "$scratch/release"
  headless_run "$root/$1/glinto" "$scratch/other"
  cmp "$scratch/release/out.txt" "$scratch/other/out.txt"
  cmp "$scratch/release/GLINTO.BMP" "$scratch/other/GLINTO.BMP"
  echo "ok   $2: standard output and GLINTO.BMP byte for byte those of the Release build"
}

# A ThreadSanitizer report fails the program at once (tests and live runs).
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
sanitizer_tests() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 unit_tests build/asan
}

clang_tests() {
  unit_tests build/clang
  same_run build/clang clang
  if dos_enabled build/release; then
    local p
    for p in GLINTO VBEREC; do cmp "build/release/dos/$p.COM" "build/clang/dos/$p.COM"; done
    echo "ok   clang: the DOS programs, built by g++ in the clang build, equal the Release ones"
  fi
}

# The two fuzzers from one build, one after the other.
fuzzers() { FUZZ_MACHINE=both nice -n 10 bash scripts/fuzz.sh 30; }

# The build without SDL2 is the AddressSanitizer one: its unit tests are
# asan-tests'.
nosdl_tests() {
  same_run build/asan nosdl
  local scratch=build/logs/nosdl-window
  rm -rf "$scratch"
  mkdir -p "$scratch"
  (cd "$scratch" && printf '\n\n\n' | GLINTO_DISPLAY=window "$root/build/asan/glinto" >out.txt 2>err.txt)
  cmp build/logs/nosdl/release/out.txt "$scratch/out.txt"
  grep -q "no window support" "$scratch/err.txt"
  [ "$(wc -l <"$scratch/err.txt")" -eq 1 ]
  echo "ok   nosdl: GLINTO_DISPLAY=window runs headless and says so in one line"
}

mutants() { nice -n 10 bash scripts/mutants.sh build/mutants; }

dos_step() {
  if ! dos_enabled build/release; then
    echo "dos: skipped: build/release has no DOS programs (see the line of its configure)"
    return 0
  fi
  bash scripts/dos_test.sh build/release
}

declare_step format "every C++ source as clang-format 14 lays it out" bash scripts/format.sh --check
declare_step release-build "the Release build, build/release" release_build
declare_step release-tests "the Release build's unit and end-to-end tests (ctest)" --needs release-build \
  unit_tests build/release
declare_step dos "the DOS programs in emulators, against the host build" --needs release-build dos_step
declare_step live "the live displays under Xvfb and in a pseudo-terminal" --needs release-build \
  bash scripts/live_test.sh build/release
# A benchmark: it prints its estimates and fails only when its picture
# differs from the host build's.
declare_step dos-cost "the DOS cost model's picture against the host build's" --needs release-build \
  bash scripts/dos_cost.sh build/release
declare_step package "what a user installs: DESTDIR, the Debian package, the DOS zip" \
  --needs release-build bash scripts/package_test.sh build/release
declare_step web "the web page in headless Chromium" --needs release-build \
  bash scripts/web_test.sh build/release
declare_step rom "the DOS programs on real VGA BIOS ROMs in QEMU, against the host build" \
  --needs release-build bash scripts/rom_test.sh build/release
declare_step fuzz "libFuzzer on the recorded-adapter reader and on the machine" \
  --after release-build fuzzers
# One build at a time, each with every job, the one whose tests take longest
# first.
declare_step tsan-build "the ThreadSanitizer build, build/tsan" --after release-build \
  other_build tsan
declare_step tsan-tests "the unit tests under ThreadSanitizer" --needs tsan-build unit_tests build/tsan
declare_step tsan-live "the live displays under ThreadSanitizer" --needs tsan-build \
  bash scripts/live_test.sh build/tsan
# Also the build without SDL2: the unit tests never open the window, so
# no AddressSanitizer test runs its code.
declare_step asan-build "the AddressSanitizer and UBSan build, without SDL2, build/asan" \
  --after tsan-build other_build asan
declare_step asan-tests "the unit tests under AddressSanitizer and UBSan" --needs asan-build \
  sanitizer_tests
declare_step nosdl-tests "the build without SDL2 (build/asan) runs without the window" \
  --needs asan-build --needs release-build nosdl_tests
# A default build, DOS programs and benchmarks included; last, as its
# tests are the shortest.
declare_step clang-build "the Release build with clang, build/clang" --after asan-build \
  other_build clang
declare_step clang-tests "the clang build's tests; its picture and DOS programs against Release's" \
  --needs clang-build --needs release-build clang_tests
# Builds of its own, the last in the line of builds.
declare_step mutants "mutations of the code, which the tests must catch" --after clang-build mutants

case "${1:-}" in
  --list) steps_list; exit 0 ;;
  -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  -*) echo "test.sh: unknown option $1 (--list names the steps)" >&2; exit 2 ;;
esac
for name in "$@"; do
  [ -n "${steps_what[$name]+set}" ] || { echo "test.sh: no step $name; the steps:" >&2; steps_list >&2; exit 2; }
done
# Every package of every step, before any step starts: two package
# installs cannot run at once.
ensure_packages "${GLINTO_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev python3 python3-pytest xvfb \
  xdotool dosbox clang-format-14 g++-multilib valgrind dpkg-dev file lintian zip unzip groff-base \
  man-db chromium strace dosfstools mtools qemu-system-x86 seabios vgabios
command -v node >/dev/null && command -v npm >/dev/null || ensure_packages nodejs npm
steps_run build/logs "$@"
