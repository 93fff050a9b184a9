#!/usr/bin/env bash
# `cmake --install` puts trackcli, its manual page and its completion where
# man and bash-completion look for them under the prefix.
#   check-install.sh CMAKE BUILD_DIR SOURCE_DIR
set -uo pipefail
cmake=$1
build=$2
sources=$3
source "$(dirname "$0")/lib.sh"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

[ -x "$prefix/bin/trackcli" ] || fail "bin/trackcli is not installed as a program"
version=$("$prefix/bin/trackcli" --version 2>&1) || fail "the installed trackcli --version failed"
[[ $version == "trackcli "[0-9]* ]] || fail "the installed trackcli --version printed: $version"
cmp -s "$prefix/share/man/man1/trackcli.1" "$sources/docs/man/trackcli.1" ||
  fail "share/man/man1/trackcli.1 is not the manual page"
cmp -s "$prefix/share/bash-completion/completions/trackcli" "$sources/docs/completion/trackcli.bash" ||
  fail "share/bash-completion/completions/trackcli is not the completion"

# man finds the page by name in the prefix's manual tree.
shown=$(MANWIDTH=80 man -M "$prefix/share/man" trackcli 2>&1)
grep -q '^SYNOPSIS' <<<"$shown" || fail "man -M PREFIX/share/man trackcli shows: $shown"
unexpected=$(cd "$prefix" && find . -type f | sort | grep -vxE './(bin/trackcli|share/man/man1/trackcli.1|share/bash-completion/completions/trackcli)')
[ -z "$unexpected" ] || fail "cmake --install also installs: $unexpected"
finish
