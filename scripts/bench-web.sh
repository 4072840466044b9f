#!/usr/bin/env bash
# Decode and conversion of a 320 x 240 frame of each of the decoder benchmarks' mixes in
# WebAssembly under Node, against the same program built natively, on this machine in one run:
# nanoseconds per frame and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh pelmora-web-frame-bench >/dev/null
bash scripts/web.sh web-frame-bench >/dev/null
native=$(./build/pelmora-web-frame-bench)
web=$(node build-web/web-frame-bench.js)
echo "native: $(head -1 <<<"$native"), WebAssembly: $(head -1 <<<"$web")"
printf '%-10s %12s %12s %7s\n' mix "native ns" "wasm ns" ratio
join <(tail -n +2 <<<"$native" | sort) <(tail -n +2 <<<"$web" | sort) |
  awk '{ printf "%-10s %12d %12d %7.2f\n", $1, $2, $3, $3 / $2 }'
