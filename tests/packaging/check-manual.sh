#!/usr/bin/env bash
# The manual page is clean roff that man shows, and it documents every
# command and option the built trackcli's help prints.
#   check-manual.sh TRACKCLI PAGE
set -uo pipefail
trackcli=$(realpath "$1")
page=$2
source "$(dirname "$0")/lib.sh"

lint=$(groff -man -ww -z "$page" 2>&1)
[ -z "$lint" ] || fail "groff warns about $page: $lint"
if command -v mandoc >/dev/null; then
  lint=$(mandoc -Tlint "$page" 2>&1)
  [ -z "$lint" ] || fail "mandoc warns about $page: $lint"
fi
shown=$(MANWIDTH=80 man -l "$page" 2>&1)
grep -q '^NAME' <<<"$shown" && grep -q 'trackcli' <<<"$shown" || fail "man -l $page shows: $shown"

text=$(render_manual "$page")
synopsis=$(manual_section SYNOPSIS <<<"$text" | sed 's/^ *//')
command_items=$(manual_section COMMANDS <<<"$text" | section_items | awk '{ print $1 }')
option_items=$(manual_section OPTIONS <<<"$text" | section_items | awk '{ print $1 }')
for section in SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" FILES EXAMPLES; do
  grep -qx "$section" <<<"$text" || fail "the manual has no $section section"
done

commands=$(help_commands "$trackcli")
[ -n "$commands" ] || fail "no command found in the Commands block of trackcli --help"
program_options=$("$trackcli" --help | options_in)
[ -n "$program_options" ] || fail "no option found in trackcli --help"

for option in $program_options; do
  grep -qxF -- "$option" <<<"$option_items" || fail "$option (trackcli --help) is no OPTIONS item"
done
for command in $commands; do
  help=$("$trackcli" "$command" --help) || fail "trackcli $command --help failed"
  grep -qxF -- "$command" <<<"$command_items" || fail "$command is no COMMANDS item"
  line=$(grep -E "^trackcli $command( |$)" <<<"$synopsis")
  [ -n "$line" ] || fail "the SYNOPSIS has no line for $command"
  for operand in $(usage_operands <<<"$help"); do
    grep -qw -- "$operand" <<<"$line" || fail "$operand ($command --help) is not on the SYNOPSIS line: $line"
  done
  for option in $(options_in <<<"$help"); do
    grep -qxF -- "$option" <<<"$option_items" || fail "$option ($command --help) is no OPTIONS item"
    # The program's own options have their own synopsis line.
    grep -qxF -- "$option" <<<"$program_options" && continue
    # Optional, or required in one of the command's forms.
    grep -qE -- "(\[| |\()${option%%=*}( |\]|=|$)" <<<"$line" ||
      fail "$option ($command --help) is not on the SYNOPSIS line: $line"
  done
done
finish
