#!/usr/bin/env bash
# serve.sh [BUILD_DIR] [PORT]: serves the web page of BUILD_DIR (by default
# build/release, else build) on http://127.0.0.1:PORT/ (by default 8000;
# 0 takes any free port) with a plain static server, until Ctrl-C. The page
# needs nothing else: the same folder works on any static web server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-}"
if [ -z "$build" ]; then
  build="$root/build/release"
  [ -f "$build/web/index.html" ] || build="$root/build"
fi
port="${2:-8000}"
site="$build/web"
if [ ! -f "$site/index.html" ]; then
  echo "serve: $site/index.html is missing: build the page first (cmake --build $build --target web)" >&2
  exit 1
fi
# Loopback only: the page is for this machine's browser.
exec python3 -u -m http.server --bind 127.0.0.1 --directory "$site" "$port"
