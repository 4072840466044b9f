#!/usr/bin/env bash
# The thumbnailer as GNOME runs it: the installed entry's Exec line under bwrap, with /usr
# read-only, every namespace unshared, the movie bound read-only and only the output folder
# writable. The thumbnail must come out, byte for byte the one the program makes outside.
#   check_thumbnailer_sandbox.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v bwrap >/dev/null || fail "bwrap is missing (scripts/setup.sh installs bubblewrap)"

cmake --install "$build_dir" --prefix "$root/usr" >"$root/install.txt" 2>&1 ||
  fail "cmake --install: $(cat "$root/install.txt")"
entry=$root/usr/share/thumbnailers/pelmora.thumbnailer
[ -f "$entry" ] || fail "share/thumbnailers/pelmora.thumbnailer is missing"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || fail "the thumbnailer entry has no Exec line"

"$build_dir/pelmora-make-demos" "$root/demos" >/dev/null
movies=("$root"/demos/*)
[ ${#movies[@]} -gt 0 ] || fail "pelmora-make-demos wrote no movie"

# GNOME's names: the movie appears in the sandbox as a file of its own in /tmp, the output goes
# to a folder of the thumbnailer's own.
size=128
checked=0
for movie in "${movies[@]}"; do
  name=$(basename "$movie")
  inside_movie=/tmp/gnome-desktop-file-to-thumbnail.${name##*.}
  out_dir=$root/out-$checked
  mkdir -p "$out_dir"
  inside_out=/tmp/gnome-desktop-thumbnailer-out/thumbnail.png
  command_line=${exec_line//%s/$size}
  command_line=${command_line//%i/$inside_movie}
  command_line=${command_line//%o/$inside_out}
  read -ra command <<<"$command_line"
  # The system's /usr as it is, the installed programs first on the path.
  status=0
  bwrap --ro-bind /usr /usr \
    --ro-bind "$root/usr/bin" /usr/local/bin \
    --ro-bind-try /etc/ld.so.cache /etc/ld.so.cache \
    --symlink usr/lib /lib --symlink usr/lib64 /lib64 --symlink usr/bin /bin \
    --symlink usr/sbin /sbin \
    --proc /proc --dev /dev --chdir / --setenv GIO_USE_VFS local \
    --unshare-all --die-with-parent \
    --bind "$out_dir" /tmp/gnome-desktop-thumbnailer-out \
    --ro-bind "$movie" "$inside_movie" \
    --setenv PATH /usr/local/bin:/usr/bin \
    "${command[@]}" 2>"$root/stderr.txt" || status=$?
  [ "$status" = 0 ] || fail "$name: the sandboxed thumbnailer exited $status: $(cat "$root/stderr.txt")"
  [ -f "$out_dir/thumbnail.png" ] || fail "$name: no thumbnail in the output folder"
  leftovers=$(find "$out_dir" -mindepth 1 -not -name thumbnail.png)
  [ -z "$leftovers" ] || fail "$name: files left beside the thumbnail: $leftovers"

  "$build_dir/pelmora-cli" thumbnail --size "$size" "$movie" "$root/outside.png"
  cmp -s "$root/outside.png" "$out_dir/thumbnail.png" ||
    fail "$name: the sandboxed thumbnail differs from the one made outside"
  checked=$((checked + 1))
done
echo "ok: $checked thumbnails made in the sandbox"
