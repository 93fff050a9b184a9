#!/usr/bin/env bash
# The usage note's source is plain UTF-8 with LF line ends, and the package
# step's conversion and zip turn it into a note that passes check-usage-note.sh.
#   check-usage-note-source.sh SOURCE PAGE TRACKCLI
set -uo pipefail
source_note=$1
here=$(dirname "$0")
root="$here/../.."
source "$here/lib.sh"

iconv -f UTF-8 -t UTF-8 "$source_note" >/dev/null 2>&1 || fail "$source_note is not valid UTF-8"
[ "$(head -c 3 "$source_note" | od -An -tx1 | tr -d ' ')" != efbbbf ] ||
  fail "$source_note starts with a byte-order mark; the package step adds it"
[ "$(tr -cd '\r' <"$source_note" | wc -c)" -eq 0 ] ||
  fail "$source_note has CR; the package step adds them"

workspace=$(mktemp -d)
trap 'rm -rf "$workspace"' EXIT
"$root/scripts/lib/windows-text" "$source_note" "$workspace/使用说明.txt"
"$root/scripts/lib/zip-flat" "$workspace/note.zip" "$workspace/使用说明.txt"
"$here/check-usage-note.sh" "$workspace/note.zip" "$2" "$3" || fail "the packaged note fails its checks"
finish
