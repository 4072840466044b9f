#!/usr/bin/env bash
# Runs a window test on a virtual X server (Xvfb) with a window manager that frames its windows
# (jwm), so that the test meets what a desktop does: the frame appears only after the window has
# been mapped. The screen is 1024 x 768 unless PELMORA_TEST_SCREEN gives another (1280x1024).
#   run_with_window_manager.sh TEST [ARGUMENT...]
set -euo pipefail
for tool in xvfb-run jwm xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= PELMORA_TEST_FRAMED=1
# The X keyboard library copies atom names with strndup from buffers that hold exactly the
# name, which is correct but trips the sanitizer's strict string checks in sanitizer builds.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
# A configuration without a tray or a menu: just frames, and a screen that stays whole.
config=$(mktemp)
trap 'rm -f "$config"' EXIT
echo '<?xml version="1.0"?><JWM></JWM>' >"$config"
xvfb-run -a -s "-screen 0 ${PELMORA_TEST_SCREEN:-1024x768}x24" bash -c '
  jwm -f "$0" 2>/dev/null &
  wm=$!
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  exit "$status"' "$config" "$@"
