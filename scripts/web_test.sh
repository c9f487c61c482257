#!/usr/bin/env bash
# web_test.sh BUILD_DIR: builds the web page of BUILD_DIR (BUILD_DIR/web)
# and drives it in headless Chromium as a person would, against the host
# build BUILD_DIR/glinto, under node's test runner (tests/web/page.test.js):
# ENTER taken only at the program's waits, one per wait; the plan view and
# the picture pixel for pixel; the downloaded GLINTO.BMP byte for byte and
# the picture shown; the ENTER button in one place in every mode; Run again;
# the messages when the emulator fails, GLINTO.COM is missing or WebAssembly
# is; no request outside the page's origin.
#
# Its files go to a folder under $TMPDIR, removed when every case passed and
# kept, with its path printed, when one failed.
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

work="$(mktemp -d "${TMPDIR:-/tmp}/glinto-web.XXXXXX")"
fail() {
  echo "web: FAILED: $*; its files: $work" >&2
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
mkdir -p "$work/host"
(cd "$work/host" && printf '\n\n\n' | GLINTO_DISPLAY=none GLINTO_CAPTURE=. "$build/glinto" >out.txt) ||
  fail "the host build's run failed"
for f in wait-2.png wait-3.png GLINTO.BMP; do
  [ -f "$work/host/$f" ] || fail "the host build's run wrote no $f"
done

# --- The browser ---------------------------------------------------------------
chromium="$(command -v chromium)"
run=(node --test --test-reporter=tap tests/web/page.test.js)
export CHROMIUM="$chromium" WEB_BUILD="$build" WEB_WORK="$work" TMPDIR="$work"
start=$SECONDS
rc=0
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  echo "web: in a network namespace with only loopback"
  timeout 1800 unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${run[@]}" || rc=$?
else
  timeout 1800 "${run[@]}" || rc=$?
fi
echo "web: the browser test took $((SECONDS - start)) s"
[ "$rc" = 0 ] || fail "the browser test ended with exit code $rc"
# WEB_TEST_KEEP=1 keeps the folder of a green run too (its screenshots).
if [ "${WEB_TEST_KEEP:-}" = 1 ]; then
  echo "web: its files: $work"
else
  rm -rf "$work"
fi
