#!/usr/bin/env bash
# The software centre entry: appstreamcli finds no error and no warning in it, its release is
# the version and date of the build, and it launches the desktop entry and offers the MIME types
# of the movie formats.
#   check_metainfo.sh METAINFO DATA_DIR VERSION RELEASE_DATE  (DATA_DIR: the data files built)
set -euo pipefail
metainfo=$1
data_dir=$2
version=$3
date=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v appstreamcli >/dev/null || fail "appstreamcli is missing (scripts/setup.sh installs it)"
command -v xmllint >/dev/null || fail "xmllint is missing (scripts/setup.sh installs it)"

# appstreamcli fails on errors and warnings; informational remarks are printed for the log.
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
echo "$report"

query() { xmllint --xpath "$1" "$metainfo"; }
[ "$(query 'string(/component/releases/release[1]/@version)')" = "$version" ] ||
  fail "the latest release is $(query 'string(/component/releases/release[1]/@version)'), not $version"
[ "$(query 'string(/component/releases/release[1]/@date)')" = "$date" ] ||
  fail "the latest release is dated $(query 'string(/component/releases/release[1]/@date)'), not $date"
[ "$(query 'string(/component/project_license)')" = MIT ] || fail "project_license is not MIT"
[ "$(query 'string(/component/metadata_license)')" = CC0-1.0 ] || fail "metadata_license is not CC0-1.0"

launchable=$(query 'string(/component/launchable[@type="desktop-id"])')
[ -f "$data_dir/$launchable" ] || fail "the launchable $launchable is not a desktop entry of ours"

declared=$(grep -o 'mime-type type="[^"]*"' "$data_dir/mime/pelmora.xml" |
  sed 's/.*="\(.*\)"/\1/' | sort | paste -sd' ')
offered=$(query '/component/provides/mediatype/text()' | sort | paste -sd' ')
[ "$declared" = "$offered" ] || fail "the entry offers [$offered], the MIME definition declares [$declared]"

controls=$(query '/component/supports/control/text()' | sort | paste -sd' ')
[ "$controls" = "keyboard pointing" ] || fail "the controls are [$controls]"
echo "metainfo valid: release $version of $date, $launchable, $offered"
