#!/usr/bin/env bash
# Builds everything, writes a few demo movies into demo-movies/ and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
./build/pelmora-make-demos demo-movies
echo "Demo movies are in $(pwd)/demo-movies"
exec ./build/pelmora
