#!/usr/bin/env bash
# Checks every quoted #include under src/, tools/, gst/, web/ and tests/fixtures/ against the
# layer table in docs/layers.txt. Prints each include the table does not allow as
#   FILE:LINE: LAYER may not include TARGET (LAYER)
# and exits 1 if there is any; 2 when the table cannot be read.
#   check-layers.sh [ROOT]     ROOT: the source tree (default: this script's tree)
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

table=docs/layers.txt
[ -r "$table" ] || { echo "check-layers: cannot read $table" >&2; exit 2; }

scanned=(src tools gst web tests/fixtures)
include_roots=(src tools tests)

names=()      # layer of each WHERE entry, in table order
patterns=()   # the WHERE entries
declare -A allowed=()  # layer -> " layer other ... "

line_number=0
while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    line="${line%%#*}"
    [[ "$line" =~ ^[[:space:]]*$ ]] && continue
    if [[ "$line" != *:* ]]; then
        echo "check-layers: $table:$line_number: no ':' between the places and the layers" >&2
        exit 2
    fi
    read -r name where <<<"${line%%:*}"
    if [ -z "$where" ]; then
        echo "check-layers: $table:$line_number: layer $name names no place" >&2
        exit 2
    fi
    for place in $where; do
        names+=("$name")
        patterns+=("$place")
    done
    allowed[$name]=" $name $(echo ${line#*:}) "
done <"$table"

# The layer of a file (in the variable layer): the last table entry that names it, or nothing.
# Results are kept: the loop below asks for the same few hundred files again and again.
declare -A layer_cache=()
LayerOf() {
    local path="$1" i pattern
    if [ -n "${layer_cache[$path]+set}" ]; then
        layer="${layer_cache[$path]}"
        return
    fi
    layer=""
    for i in "${!patterns[@]}"; do
        pattern="${patterns[$i]}"
        if [[ "$pattern" == *'*'* ]]; then
            # shellcheck disable=SC2053  # the entry is a pattern
            [[ "$path" == $pattern ]] && layer="${names[$i]}"
        elif [[ "$path" == "$pattern" || "$path" == "$pattern"/* ]]; then
            layer="${names[$i]}"
        fi
    done
    layer_cache[$path]="$layer"
}

# A relative path without "." and ".." steps (in the variable normal).
Normalise() {
    local -a parts=() kept=()
    local part
    IFS=/ read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        case "$part" in
            "" | .) ;;
            ..) ((${#kept[@]})) && unset 'kept[${#kept[@]}-1]' ;;
            *) kept+=("$part") ;;
        esac
    done
    normal=""
    for part in "${kept[@]}"; do normal+="${normal:+/}$part"; done
}

# Where the compiler finds a quoted include of the file in folder (in the variable resolved):
# beside it, then under the include roots. Nothing when it is none of the tree's files (a
# generated or a system header: the compiler, not this check, finds those).
Resolve() {
    local folder="$1" target="$2" candidate
    resolved=""
    for candidate in "$folder/$target" "${include_roots[@]/%//$target}"; do
        if [ -f "$candidate" ]; then
            Normalise "$candidate"
            resolved="$normal"
            return
        fi
    done
}

existing=()
for folder in "${scanned[@]}"; do [ -d "$folder" ] && existing+=("$folder"); done

include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
problems=0
while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    number="${rest%%:*}"
    [[ "${rest#*:}" =~ $include_pattern ]] || continue
    Resolve "${file%/*}" "${BASH_REMATCH[1]}"
    [ -n "$resolved" ] || continue
    LayerOf "$file"
    from="$layer"
    LayerOf "$resolved"
    to="$layer"
    if [ -z "$from" ]; then
        echo "$file:$number: the file is in no layer of $table"
        problems=$((problems + 1))
    elif [ -z "$to" ]; then
        echo "$file:$number: $from may not include $resolved (in no layer of $table)"
        problems=$((problems + 1))
    elif [[ "${allowed[$from]}" != *" $to "* ]]; then
        echo "$file:$number: $from may not include $resolved ($to)"
        problems=$((problems + 1))
    fi
done < <(((${#existing[@]})) && grep -rnE --include='*.h' --include='*.hpp' --include='*.c' \
    --include='*.cc' --include='*.cpp' --include='*.inc' "$include_pattern" "${existing[@]}" |
    sort -t: -k1,1 -k2,2n)

if ((problems)); then
    echo "check-layers: $problems include(s) against $table" >&2
    exit 1
fi
