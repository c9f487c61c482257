#!/usr/bin/env bash
# Puts in, one at a time, faults that particular tests exist to catch, and
# fails unless each is caught: a guard that stops failing has stopped
# guarding. Each mutant is a copy of the sources with one change, built in a
# folder of its own under FOLDER (only the test program it needs, with
# GLINTO_JOBS parallel jobs), and its test must fail there.
#   mutants.sh FOLDER      e.g. build/mutants
# (A build with no pixel slack in the screen boxes is no mutant here: no ray
# can need that slack, as scene/screen_boxes.cpp shows; the boxes with no
# rounding margin are caught by ctest's ScreenBoxes.NoRoundingMarginIsCaught.)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="${1:?usage: mutants.sh FOLDER (under build/)}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
jobs="${GLINTO_JOBS:-$(nproc)}"

# mutant NAME FILE SED TARGET FILTER: FILE changed by the sed expression SED
# must make TARGET's tests named by FILTER fail.
mutant() {
  local name="$1" file="$2" sed="$3" target="$4" filter="$5"
  local dir="$out/$name"
  rm -rf "$dir"
  mkdir -p "$dir/src" "$dir/tmp"
  git ls-files -z | xargs -0 cp --parents -t "$dir/src"
  sed -i "$sed" "$dir/src/$file"
  if cmp -s "$file" "$dir/src/$file"; then
    echo "FAIL $name: the change no longer applies to $file" >&2
    return 1
  fi
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DBUILD_TESTING=ON -DGLINTO_DOS_CXX=OFF \
    -DGLINTO_BENCHMARKS=OFF >"$dir/build.log" 2>&1 &&
    cmake --build "$dir/build" -j"$jobs" --target "$target" >>"$dir/build.log" 2>&1 || {
    cat "$dir/build.log" >&2
    echo "FAIL $name: the mutant does not build ($dir/build.log)" >&2
    return 1
  }
  local test
  test="$(find "$dir/build" -name "$target" -type f -executable | head -n 1)"
  if TMPDIR="$dir/tmp" "$test" --gtest_filter="$filter" </dev/null >"$dir/test.log" 2>&1; then
    echo "FAIL $name: $filter passes with the fault in ($dir/test.log)" >&2
    return 1
  fi
  # Only a failed check counts: not a crash or a test that did not run.
  if ! grep -q '^\[  FAILED  \] ' "$dir/test.log"; then
    echo "FAIL $name: $filter did not run to a failed check ($dir/test.log)" >&2
    return 1
  fi
  echo "ok caught: $name ($filter)"
  rm -rf "$dir"
}

mutant normalize-divides-by-the-unrounded-length scene/geometry.cpp \
  's/^  float len = Single(SquareRoot(\(.*\)));$/  Ext len = SquareRoot(\1);/' \
  geometry_tests 'VectorTest.NormalizeRoundsLengthOnceBeforeDividing'
mutant faults-not-caught platform/host/ending.cpp \
  's/^  for (int sig : Synchronous) Catch(sig, OnEnd);$/  for (int sig : Synchronous) (void)sig;/' \
  ending_tests 'Ending.AFaultDuringTheSaveLeavesNoTemporaryFileAndTheOlderPicture'
mutant a-sent-fault-taken-for-a-real-one platform/host/ending.cpp \
  's/^  bool fault = IsSynchronous(sig) && info && .*;$/  bool fault = IsSynchronous(sig) \&\& info;/' \
  ending_tests 'Ending.ASignalDuringTheSaveLeavesNoTemporaryFileAndTheOlderPicture'
rmdir "$out" 2>/dev/null || true
