# bash completion for torv(1): its commands, their options and values, and
# the ports the machine lists. Installed as
# /usr/share/bash-completion/completions/torv; it needs nothing of the
# bash-completion package.

_torv() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="read poll search set-address set-baud set-resistance set-logic reset-alarm"
    local common="--port --journal --address --baud --json -v --verbose --help"
    local rates="1200 2400 4800 9600 14400 19200 38400 57600"
    local IFS=$'\n'
    case $prev in
        --port)
            # The listed ports' names; a path from its first slash on.
            if [[ $cur == /* ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" --list-ports 2>/dev/null | cut -f1)" -- "$cur"))
            fi
            return ;;
        --journal) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --baud) COMPREPLY=($(IFS=' '; compgen -W "$rates" -- "$cur")); return ;;
        --delay) COMPREPLY=($(compgen -W $'100\n150\n200\n250\n300\n350' -- "$cur")); return ;;
        --address | --count | --interval | --from | --to) return ;;
    esac
    # The command is the first word that is neither an option nor its value.
    local i word command= operands=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --port | --journal | --address | --baud | --count | --interval | --from | --to | --delay) ((i++)) ;;
            -*) ;;
            *) if [[ -z $command ]]; then command=$word; else ((operands++)); fi ;;
        esac
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(IFS=' '; compgen -W "$commands --port --journal --list-ports --help -h --version" -- "$cur"))
        return
    fi
    local options=
    case $command in
        poll) options="--count --interval" ;;
        search) options="--from --to --delay --all-rates"; common=${common/--address /} ;;
        set-baud) options="--no-follow" ;;
    esac
    if [[ $cur != -* ]]; then
        case $command:$operands in
            set-baud:0) COMPREPLY=($(IFS=' '; compgen -W "$rates" -- "$cur")); return ;;
            set-resistance:0 | set-logic:0) COMPREPLY=($(compgen -W $'1\n2' -- "$cur")); return ;;
            set-logic:1) COMPREPLY=($(compgen -W $'closed\nopen' -- "$cur")); return ;;
        esac
    fi
    COMPREPLY=($(IFS=' '; compgen -W "$common $options" -- "$cur"))
}
complete -F _torv torv
