# bash completion for asciiconv-batch                      -*- shell-script -*-
# Installed as share/bash-completion/completions/asciiconv-batch; needs
# nothing of the bash-completion package.

_asciiconv_batch()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev="" option="" value
    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # --name alone is -N, a word of its own; --name=NAME takes a name of
    # one's own. Bash splits "--line-end=c" into "--line-end", "=" and "c".
    if [[ $cur == "=" ]]; then
        option=$prev value=""
    elif [[ $prev == "=" ]] && (( COMP_CWORD > 1 )); then
        option=${COMP_WORDS[COMP_CWORD - 2]} value=$cur
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=}
    fi
    if [[ -n $option ]]; then
        _asciiconv_batch_value "$option" "$value"
        return 0
    fi

    # After "--" every word is an INPUT.
    local i
    for (( i = 1; i < COMP_CWORD; i++ )); do
        if [[ ${COMP_WORDS[i]} == "--" ]]; then
            _asciiconv_batch_names -f "$cur"
            return 0
        fi
    done

    case $prev in
        -o|--output|-C|--directory|--line-end|-w|--wrap|--split|--recovery)
            _asciiconv_batch_value "$prev" "$cur"
            return 0 ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "-d --decode -t --test -i --ignore-garbage --classic
            -o --output -f --force -p --progress --line-end= -w --wrap -v --verbose -N --name --name= --no-name
            -C --directory= --split --fence --html --recovery --help --version" -- "$cur")
        if (( ${#COMPREPLY[@]} == 1 )) && [[ ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null
        fi
        return 0
    fi
    _asciiconv_batch_names -f "$cur"
}

# The values an option takes, that begin with the word given.
_asciiconv_batch_value()
{
    case $1 in
        -o|--output) _asciiconv_batch_names -f "$2" ;;
        -C|--directory) _asciiconv_batch_names -d "$2" ;;
        --line-end) mapfile -t COMPREPLY < <(compgen -W "cr lf crlf" -- "$2") ;;
        *) ;;  # a number, a size or a name of one's own
    esac
}

# File names (-f) or directories (-d) that begin with the word, as names:
# with a slash after a directory and quoted by readline where they need it.
_asciiconv_batch_names()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "$1" -- "$2")
}

complete -F _asciiconv_batch asciiconv-batch
