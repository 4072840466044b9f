#!/usr/bin/env bash
# Builds the project (scripts/setup.sh) and runs pelmora-bench: every benchmark REPETITIONS
# times (default 5), printing the median, mean and spread of each; the counter "ratio" of the
# median row is the figure to read. Other arguments go to the program, for example
#   bash scripts/bench.sh --benchmark_filter=BM_DecodeFrame
#   bash scripts/bench.sh --benchmark_format=json > bench.json
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
exec ./build/pelmora-bench --benchmark_repetitions="${REPETITIONS:-5}" \
  --benchmark_report_aggregates_only=true "$@"
