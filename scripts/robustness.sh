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
./build-fuzz/pelmora-fuzz-seeds "$seeds"
# The demo movies too: those that are larger than a target's inputs count for their first bytes.
./build-fuzz/pelmora-make-demos "$seeds/demos" >/dev/null
mkdir -p "$seeds/empty"  # targets that start from nothing

run_fuzzer() {
  local name=$1
  shift
  local options=() seed_dirs=()
  for argument; do
    case $argument in
      -*) options+=("$argument") ;;
      *) seed_dirs+=("$argument") ;;
    esac
  done
  mkdir -p "$corpus/$name" build-fuzz/findings
  echo "== fuzz_$name for ${seconds}s"
  ./build-fuzz/fuzz_$name -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/findings/ "${options[@]}" "$corpus/$name" "${seed_dirs[@]}" 2>&1 |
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
# The GStreamer type finder over the 64 KiB it peeks at most, of movies and of anything else.
run_fuzzer gst_type_find "$seeds/movies" "$seeds/demos" -max_len=65536
# The element's push path and pull path: four bytes of piece sizes, or eight of seeks, in front
# of a movie. A pull that never ends is a finding too.
run_fuzzer gst_push "$seeds/pushed" -max_len=65536
run_fuzzer gst_pull "$seeds/pulled" -max_len=65536 -timeout=30
# The thumbnailer: room for the header and poster of a 320 x 240 demo movie (153,792 bytes).
run_fuzzer thumbnailer "$seeds/movies" "$seeds/demos" -max_len=163840
run_fuzzer picture_readers "$seeds/pictures" -max_len=4096
run_fuzzer ppm_stream "$seeds/ppm" -max_len=4096

echo "== test suite under the sanitizers"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize -j2
