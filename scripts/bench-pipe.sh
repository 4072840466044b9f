#!/usr/bin/env bash
# The GStreamer element from a pipe against the same movie from its file: a 640 x 480 raw movie
# of 3000 frames (ffmpeg's testsrc2, made by pelmora-cli encode --codes none), played as
#   filesrc location=MOVIE ! decodebin ! fakesink
#   cat MOVIE | fdsrc ! decodebin ! fakesink                  (fdsrc's own 4 KiB reads)
#   cat MOVIE | fdsrc blocksize=1048576 ! decodebin ! fakesink
# five rounds each, taking turns. Frames per second count from the first buffer to the last one
# at the sink; the median of the rounds is printed with the ratio pipe / file (target >= 0.5).
# Beside them, whole-process seconds of the pipe with no decoder at all (fdsrc ! fakesink, at
# both block sizes) against the file with the decoder: the most any element after fdsrc can do.
#   bash scripts/bench-pipe.sh            # work files in a temporary folder, removed after
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh pelmora-cli gstpelmora >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=3000
ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x480:rate=30 -frames:v "$frames" -c:v ffv1 \
  "$work/clip.mkv"
./build/pelmora-cli encode --codes none --out "$work/movie.xvd" "$work/clip.mkv" >&2
rm -f "$work/clip.mkv"
export GST_PLUGIN_PATH=$PWD/build/gst GST_REGISTRY=$work/gst-registry.bin
gst-inspect-1.0 pelmora >/dev/null
source scripts/bench-common.sh

# Frames per second between the first and the last buffer that reach fakesink, from its
# messages as they are printed.
rate_of() {
  stdbuf -oL "$@" 2>&1 | perl -MTime::HiRes=time -ne \
    'if (/chain/) { $t = time; $f //= $t; $l = $t; $n++ }
     END { printf "%.1f\n", $n > 1 ? ($n - 1) / ($l - $f) : 0 }'
}
sink="fakesink silent=false sync=false"
quiet="fakesink sync=false"
movie=$work/movie.xvd
big=blocksize=1048576
for ((round = 0; round < 5; ++round)); do
  rate_of gst-launch-1.0 -v filesrc location="$movie" ! decodebin ! $sink >>"$work/file"
  rate_of sh -c "cat '$movie' | gst-launch-1.0 -v fdsrc ! decodebin ! $sink" >>"$work/pipe"
  rate_of sh -c "cat '$movie' | gst-launch-1.0 -v fdsrc $big ! decodebin ! $sink" >>"$work/pipe-big"
  seconds_of gst-launch-1.0 filesrc location="$movie" ! decodebin ! $quiet >>"$work/file-s"
  echo >>"$work/file-s"
  seconds_of sh -c "cat '$movie' | gst-launch-1.0 fdsrc ! $quiet" >>"$work/bytes-s"
  echo >>"$work/bytes-s"
  seconds_of sh -c "cat '$movie' | gst-launch-1.0 fdsrc $big ! $quiet" >>"$work/bytes-big-s"
  echo >>"$work/bytes-big-s"
done
file=$(median_of "$work/file")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-50s %8s frames/s\n' "filesrc ! decodebin ! fakesink" "$file"
for row in pipe:"fdsrc" pipe-big:"fdsrc $big"; do
  rate=$(median_of "$work/${row%%:*}")
  printf '%-50s %8s frames/s  %s x filesrc\n' "${row#*:} ! decodebin ! fakesink" "$rate" \
    "$(ratio "$rate" "$file")"
done
file_s=$(median_of "$work/file-s")
printf '%-50s %8s s whole process\n' "filesrc ! decodebin ! fakesink" "$file_s"
for row in bytes-s:"fdsrc" bytes-big-s:"fdsrc $big"; do
  secs=$(median_of "$work/${row%%:*}")
  printf '%-50s %8s s  (no decoder: at most %s x filesrc)\n' "${row#*:} ! fakesink" "$secs" \
    "$(ratio "$file_s" "$secs")"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
