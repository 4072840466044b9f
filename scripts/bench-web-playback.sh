#!/usr/bin/env bash
# Playback of the 640 x 480, 60 frames a second movie in headless Chromium as the page's test
# measures it: each frame's lateness from performance.now() in every animation frame, three runs
# a round, the median of each run. With a second page (another build of it, for example one made
# from an earlier commit) the two take turns, round after round, in the same session.
#   bench-web-playback.sh [ROUNDS [OTHER_PAGE]]      (default: 3 rounds, this build's page only)
# The machine's load average is printed before each round: other work on it costs the page
# display refreshes, and No Drop stays behind by every refresh missed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-3}
OTHER=${2:-}
bash scripts/setup.sh pelmora-cli pelmora-make-demos pelmora-web-fixtures >/dev/null
PAGE=$(bash scripts/web.sh page)

export PELMORA_CLI=$PWD/build/pelmora-cli PELMORA_MAKE_DEMOS=$PWD/build/pelmora-make-demos
export PELMORA_WEB_FIXTURES=$PWD/build/pelmora-web-fixtures
TEST=PageTest.test_60_frames_a_second_play_every_frame_in_animation_frames_of_their_own

run() {
  PELMORA_PAGE=$2 /usr/bin/python3 tests/web/page_test.py "$TEST" 2>&1 |
    sed -n "s/^60 fps playback: /$1: /p"
}

for ((round = 1; round <= ROUNDS; round++)); do
  echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  run "this page" "$PAGE"
  if [ -n "$OTHER" ]; then run "other page" "$OTHER"; fi
done
