#!/usr/bin/env bash
# web_test.sh BUILD_DIR: builds the web page of BUILD_DIR (BUILD_DIR/web)
# and drives it in headless Chromium as a person would, against the host
# build BUILD_DIR/glinto: the prompt on the emulated screen, ENTER from the
# keyboard and from the button, the plan view and the picture pixel for
# pixel, the downloaded GLINTO.BMP byte for byte, the canvas's size and
# scale, the messages when the emulator fails or WebAssembly is missing, and
# no request outside the page's origin (tests/web/web_test.js).
#
# As root, where the kernel allows it, the browser and the server run in a
# network namespace that has only loopback, so nothing outside could be
# reached even by mistake.
#
# Installs what it needs when missing. Any failure ends it with exit code 1.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
cd "$root"
source scripts/packages.sh

work="$build/web-test"
fail() {
  echo "web: FAILED: $*" >&2
  exit 1
}

# --- What is needed --------------------------------------------------------
ensure_packages chromium python3
command -v node >/dev/null && command -v npm >/dev/null || ensure_packages nodejs npm
want="$(node -p 'require("./tests/web/package-lock.json").packages["node_modules/playwright-core"].version')"
have="$(node -p 'require("./tests/web/node_modules/playwright-core/package.json").version' 2>/dev/null || true)"
if [ "$have" != "$want" ]; then
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
fi
# The page runs the emulator that the DOS tests run.
emulators() { node -p "require('./$1').packages['node_modules/emulators'].version"; }
[ "$(emulators web/package-lock.json)" = "$(emulators tests/dos/package-lock.json)" ] ||
  fail "web/ and tests/dos/ pin different versions of the emulator"

# The page: a build configured before node was there has it turned off.
if [ "$(sed -n 's/^GLINTO_WEB:BOOL=//p' "$build/CMakeCache.txt")" != ON ]; then
  cmake -DGLINTO_WEB=ON "$build" >/dev/null
fi
cmake --build "$build" --target web glinto >/dev/null
[ -f "$build/web/index.html" ] || fail "$build/web/index.html was not built"

# --- The host's run: the captures and the file to compare with ---------------
rm -rf "$work"
mkdir -p "$work/host"
(cd "$work/host" && printf '\n\n\n' | GLINTO_DISPLAY=none GLINTO_CAPTURE=. "$build/glinto" >out.txt) ||
  fail "the host build's run failed"
for f in wait-2.png wait-3.png GLINTO.BMP; do
  [ -f "$work/host/$f" ] || fail "the host build's run wrote no $f"
done

# --- The browser ---------------------------------------------------------------
chromium="$(command -v chromium)"
run=(node tests/web/web_test.js "$build" "$work")
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  echo "web: in a network namespace with only loopback"
  CHROMIUM="$chromium" timeout 1800 unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${run[@]}"
else
  CHROMIUM="$chromium" timeout 1800 "${run[@]}"
fi
