#!/usr/bin/env bash
# Export speed against ffmpeg on the same pictures. Builds the project (scripts/setup.sh), makes
# three raw 640 x 480 movies of 300 frames: one like camera footage (pelmora-make-demos
# --footage), ffmpeg's testsrc2 with strong noise changing every frame and its smptebars (made
# with pelmora-cli encode from ffmpeg's lavfi). Exports the footage's frames with pelmora-cli to
# BMP, and every movie's to PNG, at --jobs 1 and 2, and has ffmpeg write the same pictures from
# 24-bit bgr24 frames (as the video export feeds it), one thread, its default BMP and PNG
# options. The writers of a race take turns, round after round (seven rounds for BMP, five for
# the footage's PNG, three for the others), so a change in the machine's speed during the run
# falls on all of them alike; each export goes into an empty folder and the median of a writer's
# timings counts. Prints frames per second, the pictures' total size, the ratios to ffmpeg's
# speed and size, whether --jobs 1 and 2 wrote the same files, and every timing. Then encodes
# the footage again from its PNG pictures (pelmora-cli encode, raw and packed XVD) against the
# PNG export at --jobs 1, decodebin with the plugin against the BMP export, and the element
# against ffmpeg's qtrle decoder at three sizes.
#   bash scripts/bench-export.sh            # work files in a temporary folder, removed after
#   bash scripts/bench-export.sh element    # the element against qtrle alone
#   PELMORA_BEFORE_PLUGIN=../other/build/gst bash scripts/bench-export.sh element
#                                           # and another build of the element in the same rounds
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh pelmora-cli pelmora-make-demos gstpelmora >&2
command -v ffmpeg >/dev/null || { echo "bench-export: ffmpeg is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=300
source scripts/bench-common.sh

# The element against ffmpeg's QuickTime RLE decoder (a run-length codec of the same family) on
# the same pictures: testsrc2 at three sizes made into a packed XVD movie, and the element's
# pictures of it made into a qtrle movie. Whole processes, alternated, the median of three.
# With PELMORA_BEFORE_PLUGIN set to the folder of another build of the plugin (an earlier
# commit's build/gst), that element is timed in the same rounds, and must put out the same bytes.
element_rows() {
  local clip_frames=120 size round plugin element_seconds qtrle_seconds before_seconds
  local before=${PELMORA_BEFORE_PLUGIN-}
  local -a plugins=("$PWD/build/gst")
  [ -n "$before" ] && plugins+=("$before")
  # gst-launch-1.0 with the plugin of folder $1 (a registry of its own for each folder).
  element() {
    local folder=$1
    shift
    GST_PLUGIN_PATH=$folder GST_REGISTRY=$work/registry-${folder//\//_}.bin gst-launch-1.0 -q "$@"
  }
  printf '%-30s %10s %10s %10s %14s\n' "testsrc2, $clip_frames frames" "pelmoradec" "qtrle" \
    "${before:+before}" "qtrle s / ours s"
  for size in 640x480 1920x1080 3840x2160; do
    ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$size:rate=30" -frames:v "$clip_frames" \
      -c:v ffv1 "$work/clip.mkv"
    ./build/pelmora-cli encode "$work/clip.mkv" --out "$work/clip.xvd" >&2
    element "${plugins[0]}" filesrc location="$work/clip.xvd" ! pelmoradec ! fdsink fd=1 |
      ffmpeg -loglevel error -f rawvideo -pix_fmt bgr24 -s "$size" -r 30 -i - -c:v qtrle \
        "$work/clip.mov"
    if [ -n "$before" ]; then
      for plugin in "${plugins[@]}"; do
        element "$plugin" filesrc location="$work/clip.xvd" ! pelmoradec ! fdsink fd=1 | md5sum
      done | uniq | [ "$(wc -l)" = 1 ] || {
        echo "bench-export: the two elements put out different pictures at $size" >&2
        exit 1
      }
    fi
    rm -f "$work/times-element" "$work/times-qtrle" "$work/times-before"
    for ((round = 0; round < 3; ++round)); do
      seconds_of element "${plugins[0]}" filesrc location="$work/clip.xvd" ! pelmoradec ! \
        fakesink >>"$work/times-element"
      echo >>"$work/times-element"
      seconds_of ffmpeg -loglevel error -i "$work/clip.mov" -f null - >>"$work/times-qtrle"
      echo >>"$work/times-qtrle"
      if [ -n "$before" ]; then
        seconds_of element "$before" filesrc location="$work/clip.xvd" ! pelmoradec ! fakesink \
          >>"$work/times-before"
        echo >>"$work/times-before"
      fi
    done
    element_seconds=$(median_of "$work/times-element")
    qtrle_seconds=$(median_of "$work/times-qtrle")
    before_seconds=
    [ -n "$before" ] && before_seconds=$(median_of "$work/times-before")
    printf '%-30s %10s %10s %10s %14s   (s: %s| %s| %s)\n' "$size, frames/s" \
      "$(fps_of "$element_seconds" "$clip_frames")" "$(fps_of "$qtrle_seconds" "$clip_frames")" \
      "${before:+$(fps_of "$before_seconds" "$clip_frames")}" \
      "$(ratio "$qtrle_seconds" "$element_seconds")" "$(tr '\n' ' ' <"$work/times-element")" \
      "$(tr '\n' ' ' <"$work/times-qtrle")" "$(tr '\n' ' ' 2>/dev/null <"$work/times-before")"
    rm -f "$work/clip.mkv" "$work/clip.xvd" "$work/clip.mov"
  done
}
fps_of() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.1f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
if [ "${1-}" = element ]; then
  element_rows
  echo "$(lscpu | sed -n 's/^Model name: *//p'), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit
fi

make_bench_contents "$work" "$frames"
contents=("${bench_contents[@]}")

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
bytes_in() { du -sb --apparent-size "$1" | cut -f1; }
fps() { awk -v s="$1" -v n="$frames" 'BEGIN { printf "%.1f", n / s }'; }

# The pictures as ffmpeg gets them: the frames' 24-bit pixels, top row first, no padding.
for content in "${contents[@]}"; do
  ./build/pelmora-cli export "$work/$content.xvd" --out "$work/pictures" --format bmp --no-poster
  ffmpeg -loglevel error -i "$work/pictures/frame-%05d.bmp" -f rawvideo -pix_fmt bgr24 \
    "$work/$content.bgr"
  rm -rf "$work/pictures"
done

# BMP on the footage, PNG on every content. Fewer rounds on the two added contents: ffmpeg
# takes most of a minute for the noisy one.
declare -A ours_seconds ours_bytes ffmpeg_seconds ffmpeg_bytes timings same_files
races=(footage-bmp footage-png noise-png bars-png)
declare -A rounds=([footage-bmp]=7 [footage-png]=5 [noise-png]=3 [bars-png]=3)
for race in "${races[@]}"; do
  content=${race%-*} format=${race#*-}
  for ((round = 0; round < rounds[$race]; ++round)); do
    time_into "$work/times-ffmpeg-$race" "$work/ffmpeg-$race" ffmpeg -loglevel error \
      -threads 1 -f rawvideo -pix_fmt bgr24 -s 640x480 -i "$work/$content.bgr" -threads 1 \
      "$work/ffmpeg-$race/frame-%05d.$format"
    for jobs in 1 2; do
      time_into "$work/times-ours-$race-$jobs" "$work/ours-$race-$jobs" \
        ./build/pelmora-cli export "$work/$content.xvd" --out "$work/ours-$race-$jobs" \
        --format "$format" --jobs "$jobs" --no-poster
    done
  done
  timings[$race]=$(for writer in ffmpeg-$race ours-$race-1 ours-$race-2; do
    printf '%-24s %s\n' "$writer" "$(tr '\n' ' ' <"$work/times-$writer")"
  done)
  ffmpeg_seconds[$race]=$(median_of "$work/times-ffmpeg-$race")
  ffmpeg_bytes[$race]=$(bytes_in "$work/ffmpeg-$race")
  rm -rf "$work/ffmpeg-$race"
  # The pictures must not depend on how many threads wrote them.
  same_files[$race]=no
  diff -rq "$work/ours-$race-1" "$work/ours-$race-2" >/dev/null && same_files[$race]=yes
  for jobs in 1 2; do
    ours_seconds[$race$jobs]=$(median_of "$work/times-ours-$race-$jobs")
    ours_bytes[$race$jobs]=$(bytes_in "$work/ours-$race-$jobs")
    rm -rf "$work/ours-$race-$jobs"
  done
done

printf '%s frames of 640 x 480 each, %s\n' "$frames" "$(lscpu | sed -n 's/^Model name: *//p')"
printf '%-30s %10s %12s %14s %14s %11s\n' "writer" "frames/s" "bytes" "fps / ffmpeg" \
  "size / ffmpeg" "jobs 1 = 2"
for race in "${races[@]}"; do
  content=${race%-*} format=${race#*-}
  printf '%-30s %10s %12s %14s %14s\n' "$content: ffmpeg $format, 1 thread" \
    "$(fps "${ffmpeg_seconds[$race]}")" "${ffmpeg_bytes[$race]}" "1.00" "1.00"
  for jobs in 1 2; do
    printf '%-30s %10s %12s %14s %14s %11s\n' "$content: ours $format --jobs $jobs" \
      "$(fps "${ours_seconds[$race$jobs]}")" "${ours_bytes[$race$jobs]}" \
      "$(ratio "${ffmpeg_seconds[$race]}" "${ours_seconds[$race$jobs]}")" \
      "$(ratio "${ours_bytes[$race$jobs]}" "${ffmpeg_bytes[$race]}")" "${same_files[$race]}"
  done
  printf '%-30s %10s\n' "$content: ours $format, jobs 2 / 1" \
    "$(ratio "${ours_seconds[${race}1]}" "${ours_seconds[${race}2]}")"
done
echo "seconds per export, round by round:"
for race in "${races[@]}"; do printf '%s\n' "${timings[$race]}"; done
# The way back: a movie encoded from the exported PNG pictures, against exporting them.
./build/pelmora-cli export "$work/footage.xvd" --out "$work/png" --format png --no-poster
for codes in none packed; do
  if encode_seconds=$(seconds_of ./build/pelmora-cli encode "$work/png" --out "$work/again.xvd" \
    --codes "$codes") && [ -s "$work/again.xvd" ]; then
    printf '%-24s %10s %12s %16s\n' "pelmora-cli encode $codes" "$(fps "$encode_seconds")" \
      "$(bytes_in "$work/again.xvd")" \
      "$(ratio "${ours_seconds[footage-png1]}" "$encode_seconds") x png export"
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
element_rows
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
