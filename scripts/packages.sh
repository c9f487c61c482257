# What the builds need, and how build/release is configured. Sourced by the
# build and test scripts.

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
# configure build/release alike (tests, benchmarks, the X11 test probe).
GLINTO_BUILD_PACKAGES=(cmake make g++ binutils libpng-dev pkg-config libsdl2-dev libx11-dev
  googletest libgtest-dev libbenchmark-dev)

# The options of build/release, the same for scripts/run.sh and
# scripts/test.sh, so that neither undoes the other's configuration.
GLINTO_RELEASE_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON)
