#!/usr/bin/env bash
# The hardening of a release build: each program and the plugin call the stack protector's
# failure handler, and every object compiled for them carries the x86 control-flow notes (IBT
# and SHSTK). The linked files cannot carry those notes while the system's start files lack them.
#   check_hardening.sh BUILD_DIR BINARY...
set -euo pipefail
build_dir=$1
shift
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for binary in "$@"; do
  [ -f "$binary" ] || { fail "$binary is missing"; continue; }
  symbols=$(readelf --dyn-syms --wide "$binary")
  grep -qw '__stack_chk_fail' <<<"$symbols" ||
    fail "$(basename "$binary") does not import __stack_chk_fail"
done

# The objects of the programs, the core and the plugin (tests and benchmarks aside).
mapfile -t objects < <(find "$build_dir/src" "$build_dir/tools" "$build_dir/gst" -name '*.o' \
  2>/dev/null | sort)
[ ${#objects[@]} -gt 0 ] || fail "no objects under $build_dir/src, tools or gst"
if [ "$(uname -m)" = x86_64 ]; then
  for object in "${objects[@]}"; do
    notes=$(readelf --notes --wide "$object")
    grep -q 'x86 feature:.*IBT' <<<"$notes" && grep -q 'x86 feature:.*SHSTK' <<<"$notes" ||
      fail "${object#"$build_dir"/} carries no IBT and SHSTK notes"
  done
fi

((failures == 0)) || exit 1
echo "ok: $# binaries import __stack_chk_fail; ${#objects[@]} objects carry IBT and SHSTK notes"
