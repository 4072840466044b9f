# bash completion for pelmora-cli                                  -*- shell-script -*-
# Installed as /usr/share/bash-completion/completions/pelmora-cli.

_pelmora_cli_commands="info export verify thumbnail encode formats"

# What each command takes: its options, then its arguments in order ("movie" a movie file,
# "png" a PNG picture to write, "any" any file or folder, "..." more of the kind before). A new command is one line here
# and one word in the list above.
_pelmora_cli_command() {
    case $1 in
    info) _pelmora_cli_options="--json" _pelmora_cli_arguments="movie" ;;
    export)
        _pelmora_cli_options="--out --frames --no-poster --format --jobs --ffmpeg --codec"
        _pelmora_cli_arguments="movie ..."
        ;;
    verify) _pelmora_cli_options="" _pelmora_cli_arguments="movie" ;;
    formats) _pelmora_cli_options="" _pelmora_cli_arguments="" ;;
    thumbnail) _pelmora_cli_options="--size" _pelmora_cli_arguments="movie png" ;;
    encode)
        _pelmora_cli_options="--out --format --codes --rate --aspect --poster --keyframes --dither --scale --allow-short"
        _pelmora_cli_arguments="any ..."
        ;;
    *) return 1 ;;
    esac
}

# The options that take a value, and what the value is after the command given second: a word
# of a fixed set, "<file>", "<folder>", or nothing to offer.
_pelmora_cli_values() {
    case $1 in
    --format) [[ ${2-} == encode ]] && echo "vdt svd xvd" || echo "bmp png" ;;
    --codec) echo "lossless h264" ;;
    --codes) echo "packed unpacked none auto" ;;
    --dither) echo "none ordered fs" ;;
    --aspect) echo "1 1.25" ;;
    --frames) echo "all" ;;
    --out) [[ ${2-} == encode ]] && echo "<file>" || echo "<folder>" ;;
    --ffmpeg) echo "<file>" ;;
    --jobs | --size | --rate | --poster | --keyframes) echo "" ;;
    *) return 1 ;;
    esac
}

# Files with one of the extensions, and folders; any file when none matches, since pelmora-cli
# recognises a movie by its first bytes whatever it is called.
_pelmora_cli_files() {
    local cur=$1 extensions=" $2 " name extension IFS=$'\n'
    compopt -o filenames 2>/dev/null
    for name in $(compgen -f -- "$cur"); do
        extension=${name##*.}
        if [[ -d $name || ($name == *.* && $extensions == *" ${extension,,} "*) ]]; then
            COMPREPLY+=("$name")
        fi
    done
    ((${#COMPREPLY[@]})) || COMPREPLY=($(compgen -f -- "$cur"))
}

# Any path (-f) or folder (-d).
_pelmora_cli_paths() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen "$1" -- "$2"))
}

_pelmora_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local _pelmora_cli_options="" _pelmora_cli_arguments="" option values
    COMPREPLY=()

    # The command is the first word that is neither an option nor an option's value; the words
    # after it are counted to know which argument is being typed.
    local i word command="" position=0
    for ((i = 1; i < COMP_CWORD; ++i)); do
        word=${COMP_WORDS[i]}
        if [[ $word == "=" ]]; then
            ((++i))
        elif [[ $word == -* ]]; then
            if _pelmora_cli_values "$word" >/dev/null && [[ ${COMP_WORDS[i + 1]} != "=" ]]; then
                ((++i))
            fi
        elif [[ -z $command ]]; then
            command=$word
        else
            ((++position))
        fi
    done

    # "--format=p" reaches us as the words "--format" "=" "p".
    option=$prev
    [[ $prev == "=" && $COMP_CWORD -ge 2 ]] && option=${COMP_WORDS[COMP_CWORD - 2]}
    if [[ $cur != -* ]] && values=$(_pelmora_cli_values "$option" "$command"); then
        case $values in
        "<file>") _pelmora_cli_paths -f "$cur" ;;
        "<folder>") _pelmora_cli_paths -d "$cur" ;;
        *) COMPREPLY=($(compgen -W "$values" -- "$cur")) ;;
        esac
        return
    fi

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$_pelmora_cli_commands" -- "$cur"))
        fi
        return
    fi
    _pelmora_cli_command "$command" || return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$_pelmora_cli_options --help" -- "$cur"))
        return
    fi

    local kinds=($_pelmora_cli_arguments) kind
    ((${#kinds[@]})) || return
    if ((position < ${#kinds[@]})); then
        kind=${kinds[position]}
    elif [[ ${kinds[-1]} == "..." ]]; then
        kind="..."
    else
        return
    fi
    [[ $kind == "..." ]] && kind=${kinds[-2]}
    case $kind in
    movie) _pelmora_cli_files "$cur" "vdt v16 svd svx xvd" ;;
    png) _pelmora_cli_files "$cur" "png" ;;
    any) _pelmora_cli_paths -f "$cur" ;;
    esac
}
complete -F _pelmora_cli pelmora-cli
