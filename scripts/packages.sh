# What the builds need. Sourced by the build and test scripts; the builds'
# options are the presets of CMakePresets.json.

# Installs the Debian packages named as arguments when any of them is
# missing.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
    { $sudo apt-get update >/dev/null && $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
}

# What every build needs: with these, scripts/run.sh and scripts/test.sh
# configure build/release alike, by its preset (tests, benchmarks, the X11
# test probe), so that neither undoes the other's configuration.
GLINTO_BUILD_PACKAGES=(cmake make g++ binutils libpng-dev pkg-config libsdl2-dev libx11-dev
  googletest libgtest-dev libbenchmark-dev)
