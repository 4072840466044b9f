#!/usr/bin/env bash
# The GStreamer element from a pipe against the same movie from its file: a 640 x 480 raw movie
# of 3000 frames (ffmpeg's testsrc2, made by pelmora-cli encode --codes none), played as
#   filesrc location=MOVIE ! decodebin ! fakesink
#   cat MOVIE | fdsrc ! decodebin ! fakesink
#   cat MOVIE | fdsrc ! fakesink           (the pipe alone: what fdsrc's 4 KiB reads cost)
# five rounds each, taking turns. Frames per second count from the first buffer to the last one
# at the sink; the median of the rounds is printed with the ratio pipe / file (target >= 0.5).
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

# Frames per second between the first and the last buffer that reach fakesink, from its
# messages as they are printed.
rate_of() {
  stdbuf -oL "$@" 2>&1 | perl -MTime::HiRes=time -ne \
    'if (/chain/) { $t = time; $f //= $t; $l = $t; $n++ }
     END { printf "%.1f\n", $n > 1 ? ($n - 1) / ($l - $f) : 0 }'
}
sink="fakesink silent=false sync=false"
for ((round = 0; round < 5; ++round)); do
  rate_of gst-launch-1.0 -v filesrc location="$work/movie.xvd" ! decodebin ! $sink \
    >>"$work/file"
  rate_of sh -c "cat '$work/movie.xvd' | gst-launch-1.0 -v fdsrc ! decodebin ! $sink" \
    >>"$work/pipe"
  rate_of sh -c "cat '$work/movie.xvd' | gst-launch-1.0 -v fdsrc ! $sink" >>"$work/bytes"
done
source scripts/bench-common.sh
file=$(median_of "$work/file")
pipe=$(median_of "$work/pipe")
printf '%-40s %10s frames/s\n' "filesrc ! decodebin ! fakesink" "$file"
printf '%-40s %10s frames/s  %s x filesrc\n' "fdsrc ! decodebin ! fakesink" "$pipe" \
  "$(awk -v a="$pipe" -v b="$file" 'BEGIN { printf "%.2f", a / b }')"
printf '%-40s %10s buffers/s of 4 KiB\n' "fdsrc ! fakesink (the pipe alone)" \
  "$(median_of "$work/bytes")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
