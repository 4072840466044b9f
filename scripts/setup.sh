#!/usr/bin/env bash
# Installs what the project needs from Debian's archive (when missing), then configures and
# builds it: everything, or only the targets named.
#   setup.sh [TARGET...]
# Used by the two commands of the README and by CI.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
  clang-14 libclang-rt-14-dev
  fonts-ipafont-gothic
  xvfb xauth imagemagick jwm
  librsvg2-bin desktop-file-utils libxml2-utils shared-mime-info groff-base dpkg-dev file ffmpeg
  lintian appstream zsh fish bubblewrap
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps
  emscripten chromium chromium-driver python3-selenium
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake --preset default >/dev/null
# With target names, only those are built (and what they need); without, everything.
if (($#)); then
  cmake --build --preset default --target "$@"
else
  cmake --build --preset default
fi
