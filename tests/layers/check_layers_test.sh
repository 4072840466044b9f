#!/usr/bin/env bash
# scripts/check-layers.sh on small trees under the real layer table: what it lets through and
# what it names.
set -euo pipefail
source_tree="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A tree with the real table and the given files ("path|content" pairs; \n in content).
MakeTree() {
    local tree="$work/$1"
    shift
    mkdir -p "$tree/docs"
    cp "$source_tree/docs/layers.txt" "$tree/docs/"
    local entry
    for entry in "$@"; do
        mkdir -p "$tree/$(dirname "${entry%%|*}")"
        printf '%b\n' "${entry#*|}" >"$tree/${entry%%|*}"
    done
    printf '%s' "$tree"
}

# Runs the check on tree; expects its status and, when a line is given, that line in its output.
Expect() {
    local name="$1" tree="$2" status="$3" line="${4:-}" output actual=0
    output="$(bash "$source_tree/scripts/check-layers.sh" "$tree" 2>&1)" || actual=$?
    if [ "$actual" != "$status" ]; then
        echo "FAIL $name: exit status $actual, expected $status"$'\n'"$output"
        failures=$((failures + 1))
    elif [ -n "$line" ] && ! grep -qxF "$line" <<<"$output"; then
        echo "FAIL $name: no line \"$line\" in"$'\n'"$output"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

# Downward includes, an include beside the file, a system header and a header the tree does
# not hold (generated at build time) pass; web/ and tests/fixtures/ need not exist.
tree="$(MakeTree down \
    'src/base/bytes.h|#pragma once' \
    'src/movie/info.h|#pragma once\n#include "base/bytes.h"\n#include <vector>' \
    'src/session/session.h|#include "movie/info.h"\n#include "generated_formats.h"' \
    'gst/element.cpp|#include "element.h"\n#include "session/session.h"' \
    'gst/element.h|#pragma once')"
Expect "downward includes pass" "$tree" 0

# An upward include fails and is named by file and line, also when written with "..".
tree="$(MakeTree up \
    'src/movie/info.h|#pragma once\n#include "session/session.h"' \
    'src/movie/reader.cpp|#include "info.h"\n\n  #  include "../session/session.h"' \
    'src/session/session.h|#include "movie/info.h"')"
Expect "an upward include fails" "$tree" 1 \
    "src/movie/info.h:2: movie may not include src/session/session.h (session)"
Expect "an upward include through .. fails" "$tree" 1 \
    "src/movie/reader.cpp:3: movie may not include src/session/session.h (session)"

# A sideways include between folders on one row fails; so does the Qt-free half of view/
# including its widget half, which lives in the same folder.
tree="$(MakeTree sideways \
    'src/decode/kernel.h|#include "movie/info.h"' \
    'src/movie/info.h|#pragma once' \
    'src/view/geometry.cpp|#include "paint_box_widget.h"' \
    'src/view/paint_box_widget.h|#include "view/geometry.h"' \
    'src/view/geometry.h|#pragma once')"
Expect "a sideways include fails" "$tree" 1 \
    "src/decode/kernel.h:1: decode may not include src/movie/info.h (movie)"
Expect "the widget half stays out of the Qt-free half" "$tree" 1 \
    "src/view/geometry.cpp:1: view may not include src/view/paint_box_widget.h (view-widgets)"

exit $((failures > 0))
