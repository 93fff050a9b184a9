# Shared by the packaging checks: what trackcli's help and manual page list,
# read at run time so that the checks follow the help as it grows.

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# The first word of each line of the program help's "Commands:" block.
help_commands() {
  "$1" --help | awk '/^Commands:/ { on = 1; next }
                     on && /^[[:space:]]*$/ { on = 0 }
                     on && /^[[:space:]]+[a-z]/ { print $1 }'
}

# Every long option a text mentions; "--format=lines|text" gives both values.
options_in() {
  grep -oE -- '--[a-z][a-z0-9-]*(=[a-z]+(\|[a-z]+)*)?' | while read -r option; do
    case "$option" in
      *=*)
        local name=${option%%=*} value
        for value in $(tr '|' ' ' <<<"${option#*=}"); do echo "$name=$value"; done
        ;;
      *) echo "$option" ;;
    esac
  done | sort -u
}

# The operand names of a command's usage line, brackets removed:
# "Usage: trackcli patch [--slots LIST] CONTAINER FOLDER" gives CONTAINER FOLDER.
usage_operands() {
  grep -m1 '^Usage:' | sed -e 's/\[[^]]*\]//g' | awk '{ for (i = 4; i <= NF; i++) print $i }' |
    grep -E '^[A-Z]+$' || true
}

# The manual page as plain text, wide and unhyphenated, for matching whole lines.
render_manual() {
  groff -man -Tascii -P-cbou -rLL=400n -rHY=0 "$1" 2>/dev/null
}

# The lines of one section of rendered text.
manual_section() {
  awk -v name="$1" '/^[A-Z]/ { on = ($0 == name); next } on'
}

# The items of a rendered section: its lines at the first indent, which the
# manual's .TP tags get; the paragraphs under them are indented further.
section_items() {
  grep -E '^ {7}[^ ]' | sed 's/^ *//'
}

# The commands the manual's SYNOPSIS names: "trackcli split ..." gives split.
manual_commands() {
  render_manual "$1" | manual_section SYNOPSIS | awk '$1 == "trackcli" && $2 ~ /^[a-z]+$/ { print $2 }'
}
