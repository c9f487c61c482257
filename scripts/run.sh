#!/usr/bin/env bash
# Builds glinto (Release) and runs it in the current folder: it prints the
# adapter report, waits for ENTER three times and writes GLINTO.BMP here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${GLINTO_BUILD_PACKAGES[@]}"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target glinto >/dev/null
exec "$root/build/glinto"
