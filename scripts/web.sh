#!/usr/bin/env bash
# Builds the page, build-web/pelmora.html (the viewer in one file that works opened from disk),
# and the core's kernel tests for WebAssembly; prints the page's path.
#   web.sh [TARGET...]      (default: everything)
# Installs what it needs from Debian's archive when missing (setup.sh lists the same packages).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(emscripten libgtest-dev cmake ninja-build python3)
bash scripts/install-packages.sh "${PACKAGES[@]}"

BUILD=build-web
mkdir -p "$BUILD"
# Debian's emscripten keeps its libraries in a frozen cache under /usr; the build works on a
# copy of its own inside the build folder, which emscripten may add to. Its optimizer runs on
# Node with Debian's packaged modules (acorn).
export EM_CACHE="$PWD/$BUILD/emscripten-cache"
if [ ! -e "$EM_CACHE/sysroot_install.stamp" ]; then
  rm -rf "$EM_CACHE"
  cp -a /usr/share/emscripten/cache "$EM_CACHE"
fi
export EM_FROZEN_CACHE=0
export NODE_PATH=/usr/share/nodejs

if [ ! -f "$BUILD/build.ninja" ]; then
  emcmake cmake -S web -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if (($#)); then
  cmake --build "$BUILD" --target "$@" >&2
else
  cmake --build "$BUILD" >&2
fi
echo "$PWD/$BUILD/pelmora.html"
