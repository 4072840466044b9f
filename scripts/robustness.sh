#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from seeds the fixture writers make, then the whole
# test suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
#   FUZZ_SECONDS   seconds per fuzz target (default 60)
#   FUZZ_CORPUS    folder that keeps the corpora between runs (default build-fuzz/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null

seconds=${FUZZ_SECONDS:-60}
corpus=${FUZZ_CORPUS:-build-fuzz/corpus}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
seeds=build-fuzz/seeds
rm -rf "$seeds"
./build-fuzz/pelmora-fuzz-seeds "$seeds/movies" "$seeds/frames"
mkdir -p "$seeds/empty"  # targets that start from nothing

run_fuzzer() {
  local name=$1 seed_dir=$2
  shift 2
  mkdir -p "$corpus/$name" build-fuzz/findings
  echo "== fuzz_$name for ${seconds}s"
  ./build-fuzz/fuzz_$name -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/findings/ "$@" "$corpus/$name" "$seed_dir" 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)|ERROR|SUMMARY|Done'
  # grep's status is not the fuzzer's: the pipeline's first status is.
  return "${PIPESTATUS[0]}"
}
run_fuzzer header "$seeds/movies"
# The largest frame the decoder target makes: 80 x 40 pixels of 2 bytes, after 2 size bytes.
run_fuzzer decoder "$seeds/frames" -max_len=6402
# Room for the first frames of 320 x 240 movies and frame tables of more than 48 frames.
run_fuzzer open_path "$seeds/movies" -max_len=65536
run_fuzzer view "$seeds/empty" -max_len=64
run_fuzzer picture_writers "$seeds/empty" -max_len=4096
run_fuzzer command_line "$seeds/empty" -max_len=512

echo "== test suite under the sanitizers"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize -j2
