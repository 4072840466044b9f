#!/usr/bin/env bash
# Builds everything, then photographs the real viewer window on a virtual X server (Xvfb):
# at start, a demo movie at zoom 1 and zoom 2, and an XVD movie of pixel aspect 1.25.
# The PNG files go to the folder given (default: screenshots/), the demo movies beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
folder="${1:-screenshots}"
# An empty platform theme keeps a desktop theme of the calling session out of the pictures.
QT_QPA_PLATFORMTHEME= xvfb-run -a -s "-screen 0 1024x768x24" ./build/pelmora-screenshots "$folder"
