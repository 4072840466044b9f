#!/usr/bin/env bash
# Builds everything and runs every test (core, command line, window on the offscreen platform),
# then the web page's: its kernels under Node and the page in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The page first: the package's check finds it in the package.
bash scripts/web.sh >/dev/null
export QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME=
ctest --preset default -j2
ctest --test-dir build-web --output-on-failure
