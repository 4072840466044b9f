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
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libdeflate-dev
  clang-14 libclang-rt-14-dev
  fonts-ipafont-gothic
  xvfb xauth x11-utils imagemagick jwm
  librsvg2-bin desktop-file-utils libxml2-utils shared-mime-info groff-base dpkg-dev file ffmpeg
  lintian appstream zsh fish bubblewrap
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps
  emscripten chromium chromium-driver python3-selenium
)

bash scripts/install-packages.sh "${PACKAGES[@]}"

cmake --preset default >/dev/null
# With target names, only those are built (and what they need); without, everything.
if (($#)); then
  cmake --build --preset default --target "$@"
else
  cmake --build --preset default
fi
