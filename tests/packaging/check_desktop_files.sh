#!/usr/bin/env bash
# Checks the desktop entry, the MIME definition and the manual pages with the tools a desktop
# and a packager read them with: desktop-file-validate, xmllint against the schema of
# shared-mime-info package files, update-mime-database, groff.
#   check_desktop_files.sh SOURCE_DIR DATA_DIR
# DATA_DIR holds the files the build made from the format table.
set -euo pipefail
source_dir=$1
data_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
desktop=$data_dir/pelmora.desktop
mime=$data_dir/mime/pelmora.xml
schema=$here/shared-mime-info.xsd
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in desktop-file-validate xmllint update-mime-database groff; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# The desktop entry: no error, no warning, not even a hint.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate has remarks: $report"

# The entry offers the viewer for exactly the types the MIME definition declares.
declared=$(grep -o 'mime-type type="[^"]*"' "$mime" | sed 's/.*="\(.*\)"/\1/' | sort)
offered=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
[ "$declared" = "$offered" ] || fail "MimeType lists [$offered], the definition [$declared]"
# So does the thumbnailer entry that file managers make thumbnails with.
thumbnailed=$(sed -n 's/^MimeType=//p' "$data_dir/pelmora.thumbnailer" |
  tr ';' '\n' | sed '/^$/d' | sort)
[ "$declared" = "$thumbnailed" ] ||
  fail "the thumbnailer takes [$thumbnailed], the definition declares [$declared]"

# The definition against the schema; the schema accepts the system's own database (it is not
# stricter than the format) and refuses broken copies of ours (it is not looser).
xmllint --noout --schema "$schema" "$mime" 2>"$scratch/xmllint.txt" ||
  fail "xmllint: $(cat "$scratch/xmllint.txt")"
if [ -f /usr/share/mime/packages/freedesktop.org.xml ]; then
  xmllint --noout --schema "$schema" /usr/share/mime/packages/freedesktop.org.xml 2>/dev/null ||
    fail "the schema refuses the system's freedesktop.org.xml"
fi
broken_copies=(
  's/type="string"/type="text"/'                       # a match type that does not exist
  's/offset="0"/offset="-1"/'                          # an offset below the file's start
  's|type="application/x-pelmora-vdt"|type="pelmora-vdt"|'  # a type without media/subtype
  's/<glob pattern=/<glob name=/'                      # a glob without its pattern
  's/<comment>/<description>/; s|</comment>|</description>|'  # an element the format lacks
  's/priority="50"/priority="101"/'                    # a priority above 100
)
for edit in "${broken_copies[@]}"; do
  sed "$edit" "$mime" >"$scratch/broken.xml"
  ! cmp -s "$mime" "$scratch/broken.xml" || fail "the edit '$edit' changed nothing"
  if xmllint --noout --schema "$schema" "$scratch/broken.xml" 2>/dev/null; then
    fail "the schema accepts a definition broken by '$edit'"
  fi
done

# update-mime-database builds a database from it without a complaint.
mkdir -p "$scratch/mime/packages"
cp "$mime" "$scratch/mime/packages/"
# (The scratch folder is put on the search path only to keep the tool from remarking on it.)
XDG_DATA_HOME="$scratch" XDG_DATA_DIRS="$scratch" \
  update-mime-database "$scratch/mime" >"$scratch/update.txt" 2>&1 ||
  fail "update-mime-database: $(cat "$scratch/update.txt")"
[ ! -s "$scratch/update.txt" ] || fail "update-mime-database: $(cat "$scratch/update.txt")"
for type in $declared; do
  [ -f "$scratch/mime/$type.xml" ] || fail "update-mime-database made no entry for $type"
done

# The manual pages format without a warning and have their sections.
for page in pelmora pelmora-cli; do
  warnings=$(groff -man -ww -z "$source_dir/man/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
  for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -q "^\.SH \"\?$section\"\?$" "$source_dir/man/$page.1" ||
      fail "$page.1 has no $section section"
  done
done
echo "desktop entry, MIME definition and manual pages are valid"
