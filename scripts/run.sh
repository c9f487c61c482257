#!/usr/bin/env bash
# Builds glinto (Release, in build/release) and runs it in the current
# folder: it prints the adapter report, waits for ENTER three times and
# writes GLINTO.BMP here. The build's progress goes to standard error.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${GLINTO_BUILD_PACKAGES[@]}"
echo "run.sh: building $root/build/release/glinto" >&2
# The release preset: the configuration of scripts/test.sh's build/release.
(
  cd "$root"
  cmake --preset release >/dev/null
  cmake --build --preset release -j"$(nproc)" --target glinto >&2
)
exec "$root/build/release/glinto"
