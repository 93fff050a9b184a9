#!/usr/bin/env bash
# The usage note in a Windows zip: UTF-8 with a byte-order mark and CR LF
# line ends only, naming each program, each window caption and each command
# of trackcli that the manual page (and the built trackcli, when given) has.
#   check-usage-note.sh ZIP PAGE [TRACKCLI]
set -uo pipefail
zip=$1
page=$2
trackcli=${3:-}
source "$(dirname "$0")/lib.sh"

workspace=$(mktemp -d)
trap 'rm -rf "$workspace"' EXIT
note="$workspace/note.txt"
# Read as Windows reads the names: UTF-8 only where the entry is flagged so.
python3 - "$zip" "$note" <<'PY' 2>/dev/null
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive, open(sys.argv[2], "wb") as note:
    note.write(archive.read("使用说明.txt"))
PY
[ -s "$note" ] || { fail "$zip holds no 使用说明.txt under a name flagged UTF-8"; finish; }

[ "$(head -c 3 "$note" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "the note does not start with a byte-order mark"
iconv -f UTF-8 -t UTF-8 "$note" >/dev/null 2>&1 || fail "the note is not valid UTF-8"
line_feeds=$(tr -cd '\n' <"$note" | wc -c)
returns=$(tr -cd '\r' <"$note" | wc -c)
pairs=$(grep -c $'\r$' "$note")
[ "$line_feeds" -gt 0 ] && [ "$pairs" -eq "$line_feeds" ] && [ "$returns" -eq "$line_feeds" ] ||
  fail "the note is not CR LF only: $line_feeds LF, $returns CR, $pairs CR LF"
[ "$(tail -c 2 "$note" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the note's last line has no CR LF"

text=$(tr -d '\r' <"$note")
for program in tracksplit.exe trackpatch.exe trackcli.exe; do
  grep -qF "$program" <<<"$text" || fail "the note does not name $program"
done
for caption in BGMLink.g1l路径 目的文件夹 导出 关于 kvs文件目录 导入 kvs文件大小; do
  grep -qF "$caption" <<<"$text" || fail "the note does not explain the caption $caption"
done
commands=$(manual_commands "$page")
[ -n "$commands" ] || fail "no command found in the SYNOPSIS of $page"
[ -n "$trackcli" ] && commands="$commands $(help_commands "$trackcli")"
for command in $(tr ' ' '\n' <<<"$commands" | sort -u); do
  grep -qE "^trackcli $command( |$)" <<<"$text" || fail "the note has no paragraph for trackcli $command"
done
grep -qF "trackcli sizes" <<<"$text" || fail "the note does not say that trackcli sizes shows the slot sizes"
finish
