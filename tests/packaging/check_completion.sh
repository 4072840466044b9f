#!/usr/bin/env bash
# pelmora-cli's shell completion as a user meets it: partial command lines completed by the bash
# completion that the package installs, the words each must offer, and the commands and options
# that pelmora-cli --help lists, all offered. zsh and fish read their files without a complaint;
# fish also completes a few lines and offers every option --help lists.
#   check_completion.sh DATA_DIR PELMORA_CLI
# DATA_DIR holds the completions the build made from their templates and the format table.
set -uo pipefail
data_dir=$1
cli=$2
completion=$data_dir/completion
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$completion/pelmora-cli.bash" || { echo "FAIL: the bash completion does not load" >&2; exit 1; }
function=$(complete -p pelmora-cli 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[ -n "$function" ] || { echo "FAIL: nothing completes pelmora-cli" >&2; exit 1; }

# The words bash offers for a command line typed up to its end, sorted, on one line. Readline
# splits "--format=" into "--format" "=" "", and so does this.
offers() {
  local line=$1 split
  split=${line//=/ = }
  read -ra COMP_WORDS <<<"$split"
  [[ $line == *" " || $line == *"=" ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$function" pelmora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd' '
}

# Movie files of every extension and case, other files and a folder, to complete among.
cd "$scratch" || exit 1
mkdir folder
touch a.xvd b.SVD clip.v16 d.vdt e.svx notes.txt out.png "with space.xvd" vdt
movies="a.xvd b.SVD clip.v16 d.vdt e.svx folder with space.xvd"

# command line | the words it must offer, exactly
cases=(
  "pelmora-cli |encode export formats info thumbnail verify"
  "pelmora-cli ex|export"
  "pelmora-cli en|encode"
  "pelmora-cli encode a.xvd --format |svd vdt xvd"
  "pelmora-cli encode folder --codes |auto none packed unpacked"
  "pelmora-cli encode --dither=o|ordered"
  "pelmora-cli encode folder --out o|out.png"
  "pelmora-cli encode n|notes.txt"
  "pelmora-cli t|thumbnail"
  "pelmora-cli -|--help --version"
  "pelmora-cli info --|--help --json"
  "pelmora-cli export --f|--ffmpeg --format --frames"
  "pelmora-cli export --no|--no-poster"
  "pelmora-cli export a.xvd --format |bmp png"
  "pelmora-cli export a.xvd --format=p|png"
  "pelmora-cli export a.xvd --codec |h264 lossless"
  "pelmora-cli export a.xvd --out |folder"
  "pelmora-cli export a.xvd --ffmpeg o|out.png"
  "pelmora-cli info |$movies"
  "pelmora-cli --json info |$movies"
  "pelmora-cli export a.xvd |$movies"
  "pelmora-cli export --out folder --jobs 2 a.xvd |$movies"
  "pelmora-cli export --format=png a.xvd |$movies"
  "pelmora-cli verify n|notes.txt"
  "pelmora-cli verify v|vdt"
  "pelmora-cli thumbnail --size 64 |$movies"
  "pelmora-cli thumbnail a.xvd |folder out.png"
  "pelmora-cli thumbnail a.xvd out.png |"
  "pelmora-cli thumbnail --|--help --size"
  "pelmora-cli info a.xvd |"
  "pelmora-cli export --jobs |"
  "pelmora-cli frobnicate |"
)
for case in "${cases[@]}"; do
  line=${case%%|*}
  expected=${case#*|}
  actual=$(offers "$line")
  [ "$actual" = "$expected" ] || fail "'$line<TAB>' offers [$actual], expected [$expected]"
done

# Every command pelmora-cli --help lists is offered, and each option its help gives to a
# command ("info: ...", "export --ffmpeg: ...") is offered after that command.
help=$("$cli" --help) || fail "pelmora-cli --help failed"
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help" | sort | paste -sd' ')
[ -n "$commands" ] || fail "no commands found in pelmora-cli --help"
[ "$(offers "pelmora-cli ")" = "$commands" ] ||
  fail "the commands offered [$(offers "pelmora-cli ")] are not those of --help [$commands]"
help_options=$(sed -n 's/^  \(--[a-z-]*\)\( <[a-z]*>\)\? \+\([a-z][a-z-]*\)\( --[a-z-]*\)\?:.*/\1 \3/p' <<<"$help")
[ -n "$help_options" ] || fail "no command options found in pelmora-cli --help"
while read -r option command; do
  [[ " $(offers "pelmora-cli $command --") " == *" $option "* ]] ||
    fail "$option is not offered after '$command' though --help gives it to $command"
done <<<"$help_options"

# zsh: the file parses and compinit picks it up for pelmora-cli.
zsh -n "$completion/_pelmora-cli" || fail "zsh cannot parse _pelmora-cli"
registered=$(zsh -f -c "fpath=('$completion' \$fpath); autoload -U compinit; compinit -u -D
  print -r -- \$_comps[pelmora-cli]")
[ "$registered" = "_pelmora-cli" ] || fail "zsh completes pelmora-cli with '$registered'"

# fish: commands, an option's values, and the movie files listed first.
fish_offers() {
  fish --no-config -c "source '$completion/pelmora-cli.fish'; complete -C '$1'" | cut -f1 |
    paste -sd' '
}
[ "$(fish_offers "pelmora-cli ")" = "encode export formats info thumbnail verify" ] ||
  fail "fish offers [$(fish_offers "pelmora-cli ")] for commands"
[ "$(fish_offers "pelmora-cli export a.xvd --codec ")" = "h264 lossless" ] ||
  fail "fish offers [$(fish_offers "pelmora-cli export a.xvd --codec ")] for --codec"
fish_sorted() { fish_offers "$1" | tr ' ' '\n' | sort | paste -sd' '; }
[ "$(fish_sorted "pelmora-cli encode a.xvd --format ")" = "svd vdt xvd" ] ||
  fail "fish offers [$(fish_sorted "pelmora-cli encode a.xvd --format ")] for encode --format"
[ "$(fish_sorted "pelmora-cli export a.xvd --format ")" = "bmp png" ] ||
  fail "fish offers [$(fish_sorted "pelmora-cli export a.xvd --format ")] for export --format"
while read -r option command; do
  [[ " $(fish_offers "pelmora-cli $command --") " == *" $option "* ]] ||
    fail "fish does not offer $option after '$command' though --help gives it to $command"
done <<<"$help_options"
first=$(fish_offers "pelmora-cli info " | cut -d' ' -f1)
[[ $first == *.xvd || $first == *.SVD || $first == *.v16 || $first == *.vdt || $first == *.svx ]] ||
  fail "fish lists '$first' before the movies"

((failures == 0)) || exit 1
echo "completion offers what pelmora-cli takes (${#cases[@]} command lines)"
