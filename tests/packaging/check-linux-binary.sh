#!/usr/bin/env bash
# A program for users of Debian bookworm and later: it needs nothing beyond the
# C library (the C++ runtime is linked in) and the audio libraries that the
# .deb depends on, and no glibc newer than bookworm's.
#   check-linux-binary.sh PROGRAM
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
oldest_glibc=2.36

needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
[ -n "$needed" ] || fail "objdump -p $program lists no NEEDED entry"
for library in $needed; do
  case "$library" in
    libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) ;;
    libsndfile.so.1 | libvorbisenc.so.2 | libvorbisfile.so.3 | libvorbis.so.0 | libogg.so.0 | libsoxr.so.0) ;;
    *) fail "$program needs $library" ;;
  esac
done
newest=$(objdump -T "$program" | grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' | sed 's/GLIBC_//' | sort -uV | tail -1)
[ -n "$newest" ] || fail "objdump -T $program shows no GLIBC_ symbol version"
[ "$(printf '%s\n' "$newest" "$oldest_glibc" | sort -V | tail -1)" = "$oldest_glibc" ] ||
  fail "$program needs GLIBC_$newest, newer than bookworm's $oldest_glibc"
echo "$program needs: $(tr '\n' ' ' <<<"$needed")(GLIBC_$newest at most)"
finish
