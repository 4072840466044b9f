#!/usr/bin/env bash
# Movie size and speed of pelmora-cli encode against lossless peers on the same pictures.
# Builds the project (scripts/setup.sh), makes the three 640 x 480 contents of 300 frames that
# scripts/bench-export.sh uses (camera-like footage from pelmora-make-demos --footage, ffmpeg's
# testsrc2 with strong noise changing every frame, its smptebars), takes each movie's pictures
# as 24-bit frames, and encodes them with pelmora-cli encode (packed codes where the frames
# compress, else raw: --codes auto) and with ffmpeg's qtrle (16-bit rgb555be, the same depth as
# the movie's pixels, and 24-bit), ffv1, png and utvideo, one thread each, all from the same raw
# frames in a NUT file, the peers into QuickTime files. Prints each encoder's bytes, its size
# against pelmora's movie, and its frames per second (whole process, the median of three).
#   bash scripts/bench-encode.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh pelmora-cli pelmora-make-demos >&2
command -v ffmpeg >/dev/null || { echo "bench-encode: ffmpeg is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=300

source scripts/bench-common.sh
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

# The pictures of each content as 24-bit frames in a NUT file, which every encoder reads alike.
make_bench_contents "$work" "$frames"
for content in "${bench_contents[@]}"; do
  ./build/pelmora-cli export "$work/$content.xvd" --out "$work/pictures" --format bmp --no-poster
  ffmpeg -loglevel error -framerate 30 -i "$work/pictures/frame-%05d.bmp" -c:v rawvideo \
    -pix_fmt bgr24 "$work/$content.nut"
  rm -rf "$work/pictures" "$work/$content.xvd"
done

declare -A peers=(
  [qtrle-16]="-c:v qtrle -pix_fmt rgb555be"
  [qtrle-24]="-c:v qtrle -pix_fmt rgb24"
  [ffv1]="-c:v ffv1 -threads 1 -slices 1"
  [png]="-c:v png -threads 1"
  [utvideo]="-c:v utvideo -threads 1 -pix_fmt gbrp"
)
printf '%-8s %-14s %12s %10s %10s\n' content encoder bytes "x packed" "frames/s"
for content in "${bench_contents[@]}"; do
  times=()
  for ((round = 0; round < 3; ++round)); do
    times+=("$(seconds_of ./build/pelmora-cli encode "$work/$content.nut" \
      --out "$work/$content-ours.xvd" --codes auto)")
  done
  ours=$(stat -c %s "$work/$content-ours.xvd")
  codes=$(./build/pelmora-cli info "$work/$content-ours.xvd" | awk '$1 == "CompressMode:" { print $2 }')
  name="pelmora"
  [ "$codes" = "0" ] && name="pelmora (raw)"
  printf '%-8s %-14s %12s %10s %10s\n' "$content" "$name" "$ours" 1.00 \
    "$(awk -v s="$(median3 "${times[@]}")" -v n="$frames" 'BEGIN { printf "%.1f", n / s }')"
  for peer in qtrle-16 qtrle-24 ffv1 png utvideo; do
    times=()
    for ((round = 0; round < 3; ++round)); do
      # shellcheck disable=SC2086 # the options are words
      times+=("$(seconds_of ffmpeg -loglevel error -y -threads 1 -i "$work/$content.nut" \
        ${peers[$peer]} "$work/$content-$peer.mov")")
    done
    bytes=$(stat -c %s "$work/$content-$peer.mov")
    printf '%-8s %-14s %12s %10s %10s\n' "$content" "$peer" "$bytes" \
      "$(awk -v a="$bytes" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v s="$(median3 "${times[@]}")" -v n="$frames" 'BEGIN { printf "%.1f", n / s }')"
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); processor: $(lscpu | sed -n 's/^Model name: *//p')"
