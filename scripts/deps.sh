#!/usr/bin/env bash
# Installs every Debian and npm package that building, running and testing Kavo
# needs. Idempotent; run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # build; SPDX's licence and exception lists name the About page's licences
  cmake ninja-build g++ pkg-config make git ca-certificates node-spdx-license-ids node-spdx-exceptions
  # host: windows, web views, bridge, tray
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin qt6-svg-dev
  libgl-dev libxkbcommon-dev
  # core libraries
  nlohmann-json3-dev libspdlog-dev libfmt-dev libexpected-dev libbrotli-dev brotli
  libcurl4-openssl-dev libssl-dev libarchive-dev libicu-dev
  libpoppler-cpp-dev poppler-utils libpugixml-dev
  libsoxr-dev libsndfile1-dev portaudio19-dev
  libx11-dev libxtst-dev libxi-dev
  # tests and benchmarks; clang with its sanitizer and libFuzzer runtimes for make fuzz
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev zlib1g-dev
  dbus-daemon xvfb xauth xdotool xclip x11-utils x11-xserver-utils openbox trayer xcompmgr
  chromium fonts-dejavu-core
  imagemagick  # a picture of the X display when a whole-app test's wait times out
  espeak-ng sox pulseaudio pulseaudio-utils libasound2-plugins
  python3 python3-onnx python3-numpy
  curl libarchive-tools psmisc procps iproute2 util-linux
)
# Node.js may come from elsewhere on the image; only add Debian's when absent.
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm packages: the pages' toolchain and the speech library (pinned in the lock files).
for dir in ui native-deps; do
  if [ -f "$dir/package.json" ]; then
    stamp="$dir/node_modules/.deps-stamp"
    if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund)
      touch "$stamp"
    fi
  fi
done
