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

# One copy of the sources and one build folder for every mutant: a mutant
# is put into the copy, its test program built (only what the change
# touches is rebuilt) and run, and the file put back.
src="$out/src"
build="$out/build"
rm -rf "$out/src" "$out/build" "$out/tmp"
mkdir -p "$src" "$out/tmp"
git ls-files -z | xargs -0 cp --parents -t "$src"
# The mutants preset of the copy (-O2, host only, testing on), in $build.
cmake -S "$src" --preset mutants -B "$build" >"$out/configure.log" 2>&1 || {
  cat "$out/configure.log" >&2
  echo "FAIL: the copy of the sources does not configure ($out/configure.log)" >&2
  exit 1
}

# mutant NAME FILE SED TARGET FILTER: FILE changed by the sed expression SED
# must make TARGET's tests named by FILTER fail.
mutant() {
  local name="$1" file="$2" sed="$3" target="$4" filter="$5"
  local log="$out/$name"
  sed -i "$sed" "$src/$file"
  if cmp -s "$file" "$src/$file"; then
    echo "FAIL $name: the change no longer applies to $file" >&2
    return 1
  fi
  cmake --build "$build" -j"$jobs" --target "$target" >"$log.build.log" 2>&1 || {
    cat "$log.build.log" >&2
    echo "FAIL $name: the mutant does not build ($log.build.log)" >&2
    return 1
  }
  local test
  test="$(find "$build" -name "$target" -type f -executable | head -n 1)"
  if TMPDIR="$out/tmp" "$test" --gtest_filter="$filter" </dev/null >"$log.test.log" 2>&1; then
    echo "FAIL $name: $filter passes with the fault in ($log.test.log)" >&2
    return 1
  fi
  # Only a failed check counts: not a crash or a test that did not run.
  if ! grep -q '^\[  FAILED  \] ' "$log.test.log"; then
    echo "FAIL $name: $filter did not run to a failed check ($log.test.log)" >&2
    return 1
  fi
  echo "ok caught: $name ($filter)"
  cp "$file" "$src/$file"
  rm -f "$log.build.log" "$log.test.log"
}

mutant normalize-divides-by-the-unrounded-length scene/normalize.h \
  's/^  float len;$/  Ext len;/; s/^  StoreSingle(len, SquareRoot(lengthSquared));$/  len = SquareRoot(lengthSquared);/' \
  geometry_tests 'VectorTest.NormalizeRoundsLengthOnceBeforeDividing'
mutant faults-not-caught platform/host/ending.cpp \
  's/^  for (int sig : Synchronous) Catch(sig, OnEnd);$/  for (int sig : Synchronous) (void)sig;/' \
  ending_tests 'Ending.AFaultDuringTheSaveLeavesNoTemporaryFileAndTheOlderPicture'
mutant a-sent-fault-taken-for-a-real-one platform/host/ending.cpp \
  's/^  bool fault = IsSynchronous(sig) && info && .*;$/  bool fault = IsSynchronous(sig) \&\& info;/' \
  ending_tests 'Ending.ASignalDuringTheSaveLeavesNoTemporaryFileAndTheOlderPicture'
mutant light-buffer-without-margins scene/light_buffer.h \
  's/^#define GLINTO_SHADOW_MARGINS 1$/#define GLINTO_SHADOW_MARGINS 0/' \
  light_buffer_tests 'LightBuffer.RandomScenesSegmentsAtTheHullEdges'
mutant halved-b-without-its-range scene/sphere_test.h \
  's/((hb >> 23) \& 0xFFu) - 2u > 251u/((hb >> 23) \& 0xFFu) - 1u > 253u/' \
  sphere_shortcut_tests 'SphereShortcut.ExtremeMagnitudesGiveTheWrittenResult'
mutant early-rejection-with-any-squared-length scene/sphere_test.h \
  's/^    if (S.ModerateA \&\& finiteRadius) return false;$/    if (finiteRadius) return false;/' \
  sphere_shortcut_tests 'SphereShortcut.GuardedCasesGiveTheWrittenResult'
mutant early-rejection-with-any-radius scene/sphere_test.h \
  's/^    if (S.ModerateA \&\& finiteRadius) return false;$/    if (S.ModerateA \&\& (finiteRadius || true)) return false;/' \
  sphere_shortcut_tests 'SphereShortcut.GuardedCasesGiveTheWrittenResult'
mutant transmitted-boxes-near-the-eye scene/screen_boxes.cpp \
  's/^#define GLINTO_BOX_TRANSMITTED_SHARE 0x1p-8L$/#define GLINTO_BOX_TRANSMITTED_SHARE 0/' \
  light_buffer_tests 'TransmittedBoxes.HitsNearTheEyeTakeTheFullSearch'
mutant back-segment-zeros-signed-as-the-rest scene/segment_back.h \
  's/^    if ((u << 1) == 0) {$/    if (false) {/' \
  shading_shortcut_tests 'SegmentBack.SignedZerosInfinitiesAndNaNs'
mutant colour-word-ties-rounded-up scene/color_word.h \
  's/(rest == half \&\& (whole \& 1u))/(rest == half)/' \
  shading_shortcut_tests 'ColorWord.EveryHalfAndItsNeighboursAndTheSpecialValues'
mutant primary-square-kept-as-a-single scene/primary_rays.h \
  's/^    z2 = (Ext)S.D.z \* S.D.z;$/    z2 = (float)((Ext)S.D.z * S.D.z);/' \
  primary_rays_tests 'PrimaryRays.EyesOfEveryKindAtManySizes'
mutant facing-away-without-its-margin scene/face_test.h \
  's/^#define GLINTO_FACE_MARGIN 0x1p-40L$/#define GLINTO_FACE_MARGIN 0/' \
  shading_shortcut_tests 'IlluminateShortcut.GrazingLightGivesTheWrittenSums'
rm -rf "$src" "$build" "$out/tmp" "$out/configure.log"
rmdir "$out" 2>/dev/null || true
