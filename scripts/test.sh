#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests in a
# Release build and again under AddressSanitizer and UBSan, the fuzzer of the
# recorded-adapter reader, the live displays, the DOS build in emulators, and
# the web page in a browser.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/packages.sh
ensure_packages "${GLINTO_BUILD_PACKAGES[@]}" googletest libgtest-dev libbenchmark-dev \
  clang libclang-rt-14-dev python3 g++-multilib valgrind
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
      fuzz) bash scripts/fuzz.sh 30 ;;
      *) bash "scripts/$extra.sh" build ;;
    esac
  fi
done

# The DOS cost model (a benchmark: it prints estimates and fails only when
# its picture differs from the host build's).
step "DOS cost model"
bash scripts/dos_cost.sh build

# What a user installs: cmake --install, the Debian package, the DOS zip.
step "package_test"
bash scripts/package_test.sh build

step "web_test: the web page in headless Chromium"
bash scripts/web_test.sh build

step "All tests passed"
