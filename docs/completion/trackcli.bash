# bash completion for trackcli: commands, each command's options, files for
# CONTAINER, LIST, BACKUP, TRACK, INPUT and OUT, folders for FOLDER, slot numbers for SLOT. Works without the bash-completion
# package; uses its _filedir when it is loaded.

_trackcli_paths() {
  # $1: -f for files (folders too, to walk into), -d for folders only
  if declare -F _filedir >/dev/null; then
    if [ "$1" = -d ]; then _filedir -d; else _filedir; fi
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen "$1" -- "$cur"))
}

_trackcli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]:-}
  COMPREPLY=()

  # bash splits "--format=te" at the "=" unless COMP_WORDBREAKS lacks it.
  if [ "$cur" = "=" ] && [ "$prev" = --format ]; then
    COMPREPLY=(lines text)
    return
  fi
  if [ "$prev" = "=" ] && [ "${COMP_WORDS[COMP_CWORD - 2]:-}" = --format ]; then
    COMPREPLY=($(compgen -W "lines text" -- "$cur"))
    return
  fi

  local command="" operands=0 options_ended="" i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [ -z "$command" ]; then
      case "$word" in
        -*) ;;
        *) command=$word ;;
      esac
    elif [ -n "$options_ended" ]; then
      operands=$((operands + 1))
    else
      case "$word" in
        --) options_ended=1 ;;
        --slots | --from | --container | --into | -o | --like | --slot | --quality | --rate | --channels | --loop-start) i=$((i + 1)) ;;
        --format | =) ;;
        -?*) ;;
        *) [ "${COMP_WORDS[i - 1]}" = "=" ] || operands=$((operands + 1)) ;;
      esac
    fi
  done

  if [ -z "$command" ]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "split patch sizes recover restore decode encode" -- "$cur"))
    fi
    return
  fi

  if [ -z "$options_ended" ]; then
    case "$prev" in
      --slots | --from | --container | -o | --like)
        _trackcli_paths -f
        return
        ;;
      --into)
        _trackcli_paths -d
        return
        ;;
      --slot) COMPREPLY=($(compgen -W "$(seq 1 70)" -- "$cur")); return ;;
      --channels) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
      --quality | --rate | --loop-start) return ;;
    esac
  fi

  local options
  case "$command" in
    split) options="--json --help" ;;
    patch) options="--dry-run --backup --slots --json --help" ;;
    sizes) options="--slots --format=lines --format=text --json --help" ;;
    recover) options="--json --help" ;;
    restore) options="--from --slots --dry-run --json --help" ;;
    decode) options="--container --slots --into --wav --json --help" ;;
    encode) options="--container --slots --slot --like -o --into --quality --rate --channels --loop-start --no-pad --json --help" ;;
    *) return ;;
  esac
  if [ -z "$options_ended" ] && [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi

  case "$command:$operands" in
    split:0 | patch:0 | recover:0 | restore:0) _trackcli_paths -f ;;
    split:1 | patch:1) _trackcli_paths -d ;;
    restore:*) COMPREPLY=($(compgen -W "$(seq 1 70)" -- "$cur")) ;;
    decode:*) _trackcli_paths -f ;;
    encode:*) _trackcli_paths -f ;;
  esac
}

complete -F _trackcli trackcli
