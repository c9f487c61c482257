#!/usr/bin/env bash
# Formats the project's C++ sources with the one clang-format the project
# formats with (Debian's clang-format-14: another version lays some lines
# out differently), by .clang-format.
#   format.sh           formats every tracked source in place
#   format.sh --check   changes nothing; fails, naming the lines, when a
#                       source is not formatted
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/packages.sh
ensure_packages clang-format-14
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  clang-format-14 --dry-run -Werror "${sources[@]}"
  echo "ok   ${#sources[@]} sources formatted as .clang-format says (clang-format 14)"
else
  clang-format-14 -i "${sources[@]}"
fi
