#!/usr/bin/env bash
# Installs a build into a scratch folder and checks that every file lands where a desktop looks
# for it: the programs, the desktop entry, the MIME definition, the icon in every size, the
# manual pages.
#   check_install_tree.sh BUILD_DIR HAS_VIEWER(1|0) ICON_SIZE...
set -euo pipefail
build_dir=$1
has_viewer=$2
shift 2
icon_sizes=("$@")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$root/usr" >"$root/install.txt" 2>&1 ||
  fail "cmake --install: $(cat "$root/install.txt")"

programs=(pelmora-cli)
[ "$has_viewer" = 1 ] && programs+=(pelmora)
for program in "${programs[@]}"; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is missing or not executable"
done
version=$("$root/usr/bin/pelmora-cli" --version)
[[ "$version" == "pelmora-cli "[0-9]* ]] || fail "installed pelmora-cli --version says '$version'"

# The GStreamer plugin, in GStreamer's plugin folder below the prefix.
plugins=("$root"/usr/lib/*/gstreamer-1.0/libgstpelmora.so)
[ -f "${plugins[0]}" ] || fail "lib/<arch>/gstreamer-1.0/libgstpelmora.so is missing"

share=$root/usr/share
for file in applications/pelmora.desktop mime/packages/pelmora.xml \
  icons/hicolor/scalable/apps/pelmora.svg; do
  [ -f "$share/$file" ] || fail "share/$file is missing"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$share/applications/pelmora.desktop" ||
    fail "the installed desktop entry does not validate"
fi

# The PNG icons: each a PNG of its own size (width and height from the IHDR chunk).
[ ${#icon_sizes[@]} -gt 0 ] || fail "no PNG icon sizes were built (is rsvg-convert installed?)"
for size in "${icon_sizes[@]}"; do
  png=$share/icons/hicolor/${size}x${size}/apps/pelmora.png
  [ -f "$png" ] || fail "${size}x${size} icon missing"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "${size}x${size} icon is not a PNG"
  dimensions=$(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print ($1 * 256 + $2) * 65536 + $3 * 256 + $4 "x" ($5 * 256 + $6) * 65536 + $7 * 256 + $8 }')
  [ "$dimensions" = "${size}x${size}" ] || fail "${size}x${size} icon is $dimensions"
done

for page in pelmora pelmora-cli; do
  gz=$share/man/man1/$page.1.gz
  [ -f "$gz" ] || fail "man1/$page.1.gz is missing"
  gzip -t "$gz" || fail "man1/$page.1.gz is not a valid gzip file"
  zcat "$gz" | grep -q '^\.TH ' || fail "man1/$page.1.gz holds no manual page"
done
echo "installed tree complete: ${programs[*]}, desktop entry, MIME definition," \
  "${#icon_sizes[@]} PNG icons, manual pages"
