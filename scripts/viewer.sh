#!/usr/bin/env bash
# Builds the viewer and the demo movie writer (not the tests, tools and benchmarks), writes a few
# demo movies into demo-movies/ and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh pelmora pelmora-make-demos
./build/pelmora-make-demos demo-movies
echo "Demo movies are in $(pwd)/demo-movies"
exec ./build/pelmora
