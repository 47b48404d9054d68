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
# What the tests use beyond the build: libopenmpt, which the trackers' rules are compared
# with; libxmp, which IT's compressed samples are decoded as; a virtual X display for the
# window tests; emscripten, chromium and Firefox ESR for the web page's tests; a PulseAudio
# server and numpy for the live sound tests.
TEST_PACKAGES=(libopenmpt-dev libxmp-dev xvfb xauth emscripten chromium firefox-esr python3 pulseaudio pulseaudio-utils
               python3-numpy)

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

# build_quietly DIR TARGET...: configures DIR (Release) and builds only the TARGETs; the
# build's messages go to DIR/build.log and are shown only when it fails.
build_quietly() {
  local dir="$1"; shift
  mkdir -p "$dir"
  if ! { cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release && cmake --build "$dir" -j"$(nproc)" --target "$@"; } \
      >"$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log" >&2
    echo "The build failed (all of its messages: $dir/build.log)" >&2
    return 1
  fi
}
