#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests in a
# Release build and again under AddressSanitizer and UBSan, the fuzzers of the
# recorded-adapter reader and of the machine that installs what it reads, the
# live displays, and the DOS build in emulators.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/packages.sh
ensure_packages "${GLINTO_BUILD_PACKAGES[@]}" googletest libgtest-dev libbenchmark-dev \
  clang libclang-rt-14-dev python3 strace
jobs="$(nproc)"

step() { printf '\n== %s\n' "$*"; }

step "Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

step "AddressSanitizer and UBSan build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLINTO_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

for extra in fuzz live_test dos_test; do
  if [ -f "scripts/$extra.sh" ]; then
    step "$extra"
    case "$extra" in
      fuzz)
        bash scripts/fuzz.sh 30
        FUZZ_MACHINE=1 bash scripts/fuzz.sh 30
        ;;
      *) bash "scripts/$extra.sh" build ;;
    esac
  fi
done
step "All tests passed"
