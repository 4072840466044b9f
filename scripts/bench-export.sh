#!/usr/bin/env bash
# Export speed against ffmpeg on the same pictures. Builds the project (scripts/setup.sh), makes a
# 640 x 480 movie of 300 frames like camera footage (pelmora-make-demos --footage), exports its
# frames with pelmora-cli to BMP and PNG at --jobs 1 and 2, then has ffmpeg write the same
# pictures from 24-bit bgr24 frames (as the video export feeds it), one thread, its default BMP
# and PNG options. The writers of a format take turns, round after round (seven rounds for BMP,
# five for PNG), so a change in the machine's speed during the run falls on all of them alike;
# each export goes into an empty folder and the median of a writer's timings counts. Prints
# frames per second, the pictures' total size, the ratios and every timing. Then encodes the
# movie again from its PNG pictures (pelmora-cli encode, raw and packed XVD) against the PNG
# export at --jobs 1.
#   bash scripts/bench-export.sh            # work files in a temporary folder, removed after
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh pelmora-cli pelmora-make-demos gstpelmora >&2
command -v ffmpeg >/dev/null || { echo "bench-export: ffmpeg is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=300
./build/pelmora-make-demos --footage "$work/footage.xvd" >&2

# Seconds taken by a command, to the millisecond.
seconds_of() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
# Times a command that writes into the folder out, emptied first; appends the seconds to the
# file times. Whatever earlier runs left to write back goes to the disk first, so that no run
# waits for another's data.
time_into() {
  local times=$1 out=$2
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  sync
  echo "$(seconds_of "$@")" >>"$times"
}
median_of() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bytes_in() { du -sb --apparent-size "$1" | cut -f1; }
fps() { awk -v s="$1" -v n="$frames" 'BEGIN { printf "%.1f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The pictures as ffmpeg gets them: the frames' 24-bit pixels, top row first, no padding.
./build/pelmora-cli export "$work/footage.xvd" --out "$work/pictures" --format bmp --no-poster
ffmpeg -loglevel error -i "$work/pictures/frame-%05d.bmp" -f rawvideo -pix_fmt bgr24 \
  "$work/frames.bgr"
rm -rf "$work/pictures"

declare -A ours_seconds ours_bytes ffmpeg_seconds ffmpeg_bytes timings
declare -A rounds=([bmp]=7 [png]=5)
for format in bmp png; do
  for ((round = 0; round < rounds[$format]; ++round)); do
    time_into "$work/times-ffmpeg-$format" "$work/ffmpeg-$format" ffmpeg -loglevel error \
      -threads 1 -f rawvideo -pix_fmt bgr24 -s 640x480 -i "$work/frames.bgr" -threads 1 \
      "$work/ffmpeg-$format/frame-%05d.$format"
    for jobs in 1 2; do
      time_into "$work/times-ours-$format-$jobs" "$work/ours-$format-$jobs" \
        ./build/pelmora-cli export "$work/footage.xvd" --out "$work/ours-$format-$jobs" \
        --format "$format" --jobs "$jobs" --no-poster
    done
  done
  timings[$format]=$(for writer in ffmpeg-$format ours-$format-1 ours-$format-2; do
    printf '%-24s %s\n' "$writer" "$(tr '\n' ' ' <"$work/times-$writer")"
  done)
  ffmpeg_seconds[$format]=$(median_of "$work/times-ffmpeg-$format")
  ffmpeg_bytes[$format]=$(bytes_in "$work/ffmpeg-$format")
  rm -rf "$work/ffmpeg-$format"
  for jobs in 1 2; do
    ours_seconds[$format$jobs]=$(median_of "$work/times-ours-$format-$jobs")
    ours_bytes[$format$jobs]=$(bytes_in "$work/ours-$format-$jobs")
    rm -rf "$work/ours-$format-$jobs"
  done
done

printf '%s frames of 640 x 480, %s\n' "$frames" "$(lscpu | sed -n 's/^Model name: *//p')"
printf '%-24s %10s %12s %16s %16s\n' "writer" "frames/s" "bytes" "fps / ffmpeg" "size / ffmpeg"
for format in bmp png; do
  printf '%-24s %10s %12s %16s %16s\n' "ffmpeg $format, 1 thread" \
    "$(fps "${ffmpeg_seconds[$format]}")" "${ffmpeg_bytes[$format]}" "1.00" "1.00"
  for jobs in 1 2; do
    printf '%-24s %10s %12s %16s %16s\n' "pelmora-cli $format --jobs $jobs" \
      "$(fps "${ours_seconds[$format$jobs]}")" "${ours_bytes[$format$jobs]}" \
      "$(ratio "${ffmpeg_seconds[$format]}" "${ours_seconds[$format$jobs]}")" \
      "$(ratio "${ours_bytes[$format$jobs]}" "${ffmpeg_bytes[$format]}")"
  done
  printf '%-24s %10s\n' "pelmora-cli $format, jobs 2 / 1" \
    "$(ratio "${ours_seconds[${format}1]}" "${ours_seconds[${format}2]}")"
done
echo "seconds per export, round by round:"
printf '%s\n' "${timings[bmp]}" "${timings[png]}"
# The way back: a movie encoded from the exported PNG pictures, against exporting them.
./build/pelmora-cli export "$work/footage.xvd" --out "$work/png" --format png --no-poster
for codes in none packed; do
  if encode_seconds=$(seconds_of ./build/pelmora-cli encode "$work/png" --out "$work/again.xvd" \
    --codes "$codes") && [ -s "$work/again.xvd" ]; then
    printf '%-24s %10s %12s %16s\n' "pelmora-cli encode $codes" "$(fps "$encode_seconds")" \
      "$(bytes_in "$work/again.xvd")" \
      "$(ratio "${ours_seconds[png1]}" "$encode_seconds") x png export"
  else
    # Noise like a camera's leaves a keyframe no smaller than a raw frame: no compressed movie.
    printf '%-24s %10s\n' "pelmora-cli encode $codes" "n/a (frames do not compress)"
  fi
  rm -f "$work/again.xvd"
done
# GStreamer: decodebin with the plugin into fakesink, against pelmora-cli export --format bmp
# --jobs 1 into a memory-backed folder, the same movie. The plugin's registry is made first.
export GST_PLUGIN_PATH=$PWD/build/gst GST_REGISTRY=$work/gst-registry.bin
gst-inspect-1.0 pelmora >/dev/null
memory=$(mktemp -d -p /dev/shm)
cli_memory_seconds=$(seconds_of ./build/pelmora-cli export "$work/footage.xvd" \
  --out "$memory/bmp" --format bmp --jobs 1 --no-poster)
rm -rf "$memory"
gst_seconds=$(seconds_of gst-launch-1.0 -q filesrc location="$work/footage.xvd" ! decodebin ! \
  fakesink)
printf '%-24s %10s %29s\n' "decodebin ! fakesink" "$(fps "$gst_seconds")" \
  "$(ratio "$cli_memory_seconds" "$gst_seconds") x bmp export (shm)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
