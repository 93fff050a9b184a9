#!/usr/bin/env bash
# The bash completion offers every command and option the built trackcli's
# help prints, the values of --format=, and files or folders for operands.
# Runs as on a bare system, or with the bash-completion package's helpers
# loaded from the file given third.
#   check-completion.sh TRACKCLI COMPLETION [BASH_COMPLETION]
set -uo pipefail
trackcli=$(realpath "$1")
completion=$(realpath "$2")
source "$(dirname "$0")/lib.sh"

unset -f _filedir
if [ -n "${3:-}" ]; then
  # shellcheck source=/dev/null
  source "$3" || fail "$3 does not load"
  declare -F _filedir >/dev/null || fail "$3 defines no _filedir"
fi
# shellcheck source=/dev/null
source "$completion"
complete -p trackcli >/dev/null 2>&1 || fail "$completion registers no completion for trackcli"

# Completes the words given, the last one being the word under the cursor,
# and prints the offers one a line.
offers() {
  COMP_WORDS=(trackcli "$@")
  COMP_CWORD=$#
  COMP_LINE="trackcli $*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _trackcli
  printf '%s\n' "${COMPREPLY[@]}"
}
expect_offer() {  # WORD WORDS...
  local word=$1 offered
  shift
  offered=$(offers "$@")
  grep -qxF -- "$word" <<<"$offered" ||
    fail "'trackcli $*' does not offer '$word': $(tr '\n' ' ' <<<"$offered")"
}
expect_no_offer() {
  local word=$1 offered
  shift
  offered=$(offers "$@")
  ! grep -qxF -- "$word" <<<"$offered" || fail "'trackcli $*' offers '$word'"
}

commands=$(help_commands "$trackcli")
[ -n "$commands" ] || fail "no command found in the Commands block of trackcli --help"
for command in $commands; do
  expect_offer "$command" ""
  expect_offer "$command" "${command:0:2}"
done
for option in $("$trackcli" --help | options_in); do
  expect_offer "$option" -
  expect_no_offer "$option" split "$option" ""  # an option is never an operand
done

workspace=$(mktemp -d)
trap 'rm -rf "$workspace"' EXIT
cd "$workspace" || exit 1
touch BGMLink.g1l bgmlist.txt "my container.g1l" ./-odd.g1l
mkdir mods "my mods"

for command in $commands; do
  help=$("$trackcli" "$command" --help) || fail "trackcli $command --help failed"
  options=$(options_in <<<"$help")
  for option in $options --help; do
    expect_offer "$option" "$command" -
  done
  # "--format=te" reaches the completion in three words when "=" breaks words.
  for option in $(grep = <<<"$options"); do
    name=${option%%=*} value=${option#*=}
    expect_offer "$option" "$command" "${option:0:${#name}+2}"
    expect_offer "$value" "$command" "$name" "="
    expect_offer "$value" "$command" "$name" "=" "${value:0:1}"
  done

  # Files for CONTAINER and LIST, folders only for FOLDER, in the usage line's order.
  before=()
  grep -qx -- --slots <<<"$options" && before=(--slots bgmlist.txt)
  grep -qx -- --slots <<<"$options" && expect_offer bgmlist.txt "$command" --slots b
  for operand in $(usage_operands <<<"$help"); do
    case "$operand" in
      CONTAINER | LIST)
        expect_offer BGMLink.g1l "$command" "${before[@]}" B
        expect_offer "my container.g1l" "$command" "${before[@]}" my
        expect_offer -odd.g1l "$command" "${before[@]}" -- -o
        ;;
      FOLDER)
        expect_offer mods "$command" "${before[@]}" m
        expect_offer "my mods" "$command" "${before[@]}" my
        expect_no_offer BGMLink.g1l "$command" "${before[@]}" ""
        ;;
      TRACK | INPUT)
        expect_offer BGMLink.g1l "$command" "${before[@]}" B
        expect_offer "my container.g1l" "$command" "${before[@]}" my
        ;;
      # The values of encode's --slot and -o, which follow their options.
      N | OUT) ;;
      *) fail "$command --help names an operand the completion does not know: $operand" ;;
    esac
    before+=("$operand")
  done
done
# restore: a file after --from, slot numbers after CONTAINER, none before it.
expect_offer BGMLink.g1l restore --from B
expect_offer BGMLink.g1l restore --from BGMLink.g1l.bak B
expect_offer 12 restore BGMLink.g1l 1
expect_offer 70 restore --slots bgmlist.txt BGMLink.g1l 3 7
expect_no_offer 71 restore BGMLink.g1l 7
expect_no_offer 12 restore 1
finish
