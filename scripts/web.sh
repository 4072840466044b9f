#!/usr/bin/env bash
# Builds the page, build-web/pelmora.html (the viewer in one file that works opened from disk),
# and the core's kernel tests for WebAssembly; prints the page's path.
#   web.sh [TARGET...]      (default: everything)
# Installs what it needs from Debian's archive when missing (the same list as setup.sh's).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(emscripten libgtest-dev cmake ninja-build python3)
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
