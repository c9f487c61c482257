#!/usr/bin/env bash
# The DOS cost model: estimated time of a whole run of GLINTO.COM on a
# 386DX-33 with a 387, a 486DX2-66 and a Pentium 90 (docs/dos.md says how).
#
#   bash scripts/dos_cost.sh <build-folder>
#
# Runs the 32-bit measuring program (bench/dos_cost, the core built with the
# DOS flags) once normally, checks that its GLINTO.BMP equals the host
# build's, then once under callgrind to count its instructions, and prints
# the estimates. It is a benchmark: it fails only when the picture differs
# (or nothing could be measured).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 <build-folder>" >&2; exit 2; }
build="$(cd "$1" && pwd)"
source "$root/scripts/packages.sh"
ensure_packages g++-multilib valgrind python3 binutils

# The measuring program is configured only where a 32-bit C++ library is
# installed: configure again if it was missing before.
cmake --build "$build" -j8 --target glinto GLINTO_com dos_cost >/dev/null 2>&1 || {
  cmake "$build" >/dev/null
  cmake --build "$build" -j8 --target glinto GLINTO_com dos_cost >/dev/null
}
program="$build/bench/dos_cost/glinto32"
host="$build/glinto"
[ -x "$build/release/glinto" ] && host="$build/release/glinto"
elf="$(find "$build" -name GLINTO.elf -print -quit)"
for f in "$program" "$host" "$elf"; do
  [ -f "$f" ] || { echo "dos_cost: $f is missing" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/host" "$work/m32" "$work/count"

# The picture: a normal run of the same 32-bit program (valgrind computes
# x87 arithmetic in 64-bit doubles, so its run only counts).
(cd "$work/host" && GLINTO_DISPLAY=none timeout 60 "$host" </dev/null >/dev/null)
(cd "$work/m32" && timeout 60 "$program" </dev/null >/dev/null)
if ! cmp -s "$work/host/GLINTO.BMP" "$work/m32/GLINTO.BMP"; then
  echo "dos_cost: the 32-bit program's GLINTO.BMP differs from the host build's" >&2
  exit 1
fi
echo "GLINTO.BMP of the 32-bit measuring program equals the host build's"

(cd "$work/count" && timeout 300 valgrind --tool=callgrind --dump-instr=yes --collect-jumps=yes \
  --dump-line=no --compress-pos=no --compress-strings=no --callgrind-out-file="$work/cg.out" \
  "$program" </dev/null >/dev/null 2>"$work/valgrind.log") ||
  { cat "$work/valgrind.log" >&2; exit 1; }

python3 "$root/bench/dos_cost/dos_cost.py" --callgrind "$work/cg.out" --program "$program" \
  --dos-elf "$elf" --objects "$build"/bench/dos_cost/obj/*.o \
  --clocks "$root/bench/dos_cost/cpu-clocks.tsv"
