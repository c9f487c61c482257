#!/usr/bin/env bash
# Builds glinto (Release), showing the build's progress on standard error,
# and runs it in the current folder: it prints the adapter report, waits for
# ENTER three times and writes GLINTO.BMP here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${GLINTO_BUILD_PACKAGES[@]}"
# The build's progress goes to standard error: standard output is the
# program's alone.
echo "Building glinto (Release) in $root/build ..." >&2
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target glinto >&2
exec "$root/build/glinto"
