# Shared by the set-up scripts: installs missing Debian packages, configures and builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs the given Debian packages that are not installed yet.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
}

BUILD_PACKAGES=(cmake g++ make pkg-config libsdl2-dev libasound2-dev libpng-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libsoxr-dev libsndfile1-dev)
# What the tests alone use: libopenmpt, which the trackers' rules are compared with, and
# libxmp, whose decoding of IT's compressed samples is.
TEST_PACKAGES=(libopenmpt-dev libxmp-dev)

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
