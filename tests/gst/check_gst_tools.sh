#!/usr/bin/env bash
# GStreamer's own tools with this build's plugin and a registry of their own, on demo movies:
#   check_gst_tools.sh inspect|discover|play PLUGIN_DIR MAKE_DEMOS
# inspect: gst-inspect-1.0 lists the type finder and the element.
# discover: gst-discoverer-1.0 reports duration, size, frame rate and pixel aspect.
# play: playbin, on the clock, plays a movie to its last frame and its end.
set -euo pipefail
check=$1
plugin_dir=$2
make_demos=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export GST_PLUGIN_PATH=$plugin_dir GST_REGISTRY=$scratch/registry.bin

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expect() {  # expect TEXT LINE...: every LINE appears in TEXT as a whole line, spaces trimmed
  local text=$1
  shift
  for line in "$@"; do
    grep -qxF "$line" <<<"$(sed 's/^[[:space:]]*//; s/[[:space:]]*$//' <<<"$text")" ||
      fail "no line '$line' in:"$'\n'"$text"
  done
}

"$make_demos" "$scratch/demos" >/dev/null

case $check in
inspect)
  plugin=$(gst-inspect-1.0 pelmora)
  expect "$plugin" "pelmora-movie: vdt, v16, svd, svx, xvd" "pelmoradec: Pelmora movie decoder"
  element=$(gst-inspect-1.0 pelmoradec)
  expect "$element" "Rank                     primary (256)" \
    "Klass                    Codec/Demuxer/Decoder/Video"
  ;;
discover)
  vdt=$(gst-discoverer-1.0 -v "$scratch/demos/demo-vdt.vdt")
  expect "$vdt" "Duration: 0:00:03.000000000" "Seekable: yes" "Width: 128" "Height: 120" \
    "Frame rate: 30/1" "Pixel aspect ratio: 5/4"
  xvd=$(gst-discoverer-1.0 -v "$scratch/demos/demo-xvd-unpacked.xvd")
  expect "$xvd" "Duration: 0:00:04.800000000" "Seekable: yes" "Width: 320" "Height: 240" \
    "Frame rate: 25/1" "Pixel aspect ratio: 1/1"
  ;;
play)
  # Every buffer the sink renders is printed; the last one is frame 89 at 89 x 33.33... ms, rounded down.
  played=$(gst-launch-1.0 -v playbin uri="file://$scratch/demos/demo-vdt.vdt" \
    video-sink="fakesink sync=true silent=false" 2>&1) || fail "playbin failed:"$'\n'"$played"
  grep -q 'Got EOS from element "playbin' <<<"$played" || fail "no end of stream"
  last=$(grep -o 'pts: [0-9:.]*' <<<"$played" | tail -n 1)
  [ "$last" = "pts: 0:00:02.966666666" ] || fail "the last frame shown was at '$last'"
  [ "$(grep -c 'chain   \*\*\*' <<<"$played")" = 90 ] || fail "not 90 frames shown"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "$check: as expected"
