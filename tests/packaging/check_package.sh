#!/usr/bin/env bash
# Builds the Debian package as scripts/package.sh does (into a scratch folder) and checks it as a
# distribution would: lintian reports no error and no warning even with the overrides ignored,
# and nothing informational that is not overridden with a reason; the package holds every file a
# desktop, a shell and the documentation look for; the licence, the changelog and the programs
# give the version CMake has.
#   check_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build_dir=$1
source_dir=$2
version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in cpack lintian dpkg-deb dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

(cd "$scratch" && cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch" \
  >"$scratch/cpack.txt" 2>&1) || fail "cpack: $(cat "$scratch/cpack.txt")"
deb=$(ls "$scratch"/pelmora_*.deb)

# lintian: "running with root privileges" is its remark about the user, not the package.
tags() {
  lintian "$@" "$deb" 2>&1 | grep -v 'running with root privileges' || true
}
report=$(tags --no-override)
! grep -q '^[EW]: ' <<<"$report" || fail "lintian --no-override: $report"
report=$(tags --display-info)
[ -z "$report" ] || fail "lintian reports tags that are neither fixed nor overridden: $report"
# Each override says why, in a comment just above it.
overrides=$source_dir/data/debian/lintian-overrides
awk '/^[^#]/ && previous !~ /^#/ { bad = 1 } { previous = $0 } END { exit bad }' "$overrides" ||
  fail "an override in $overrides has no comment above it"

# The files, where a desktop, a shell and the documentation look for them.
listing=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
expected=(
  usr/bin/pelmora usr/bin/pelmora-cli
  usr/share/applications/pelmora.desktop usr/share/mime/packages/pelmora.xml
  usr/share/metainfo/org.example.pelmora.metainfo.xml
  usr/share/thumbnailers/pelmora.thumbnailer
  usr/share/icons/hicolor/scalable/apps/pelmora.svg
  usr/share/icons/hicolor/48x48/apps/pelmora.png
  usr/share/man/man1/pelmora.1.gz usr/share/man/man1/pelmora-cli.1.gz
  usr/share/doc/pelmora/copyright usr/share/doc/pelmora/changelog.gz
  usr/share/bash-completion/completions/pelmora-cli
  usr/share/zsh/vendor-completions/_pelmora-cli
  usr/share/fish/vendor_completions.d/pelmora-cli.fish
  usr/share/lintian/overrides/pelmora
  usr/share/pelmora/web/pelmora.html
)
for file in "${expected[@]}"; do
  grep -qx "\./$file" <<<"$listing" ||
    fail "the package lacks /$file (the web page comes from scripts/web.sh)"
done

dpkg-deb --extract "$deb" "$scratch/root"
doc=$scratch/root/usr/share/doc/pelmora

# The copyright file's licence is LICENSE's text, word for word.
licence_text() { sed -n '/^ *Permission is hereby granted/,$p' | sed 's/^ //; s/^\.$//'; }
grep -qx 'License: MIT' "$doc/copyright" || fail "copyright does not name MIT"
diff <(licence_text <"$doc/copyright") <(licence_text <"$source_dir/LICENSE") >/dev/null ||
  fail "the licence text in copyright differs from LICENSE"

# One version: the package, its changelog's latest entry, both programs, the manual pages.
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] ||
  fail "the package's version is $(dpkg-deb --field "$deb" Version), CMake's $version"
zcat "$doc/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>"$scratch/parse.txt") ||
  fail "dpkg-parsechangelog: $(cat "$scratch/parse.txt")"
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's latest entry is $changelog_version, CMake's version $version"
[ ! -s "$scratch/parse.txt" ] || fail "dpkg-parsechangelog: $(cat "$scratch/parse.txt")"
# Both programs answer --version without a screen.
no_screen=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
cli_version=$("${no_screen[@]}" "$scratch/root/usr/bin/pelmora-cli" --version)
[ "$cli_version" = "pelmora-cli $version" ] || fail "pelmora-cli --version says '$cli_version'"
viewer_version=$("${no_screen[@]}" "$scratch/root/usr/bin/pelmora" --version)
[ "$viewer_version" = "pelmora $version" ] || fail "pelmora --version says '$viewer_version'"
for page in pelmora pelmora-cli; do
  zcat "$scratch/root/usr/share/man/man1/$page.1.gz" | head -1 | grep -q "\"Pelmora $version\"" ||
    fail "$page(1) does not give version $version"
done
echo "pelmora $version: lintian clean, ${#expected[@]} files in place, one version throughout"
