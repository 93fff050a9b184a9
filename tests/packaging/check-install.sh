#!/usr/bin/env bash
# `cmake --install` puts trackcli, its manual page and its completion where
# man and bash-completion look for them, and the JSON schema in
# share/doc/trackkit: with the prefix ~/.local, nothing else is to be set up
# than ~/.local/bin on the PATH.
#   check-install.sh CMAKE BUILD_DIR SOURCE_DIR [BASH_COMPLETION]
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

# man-db looks in ../share/man beside each folder of the PATH.
shown=$(PATH="$prefix/bin:$PATH" MANPATH="" MANWIDTH=80 man trackcli 2>&1)
grep -q '^SYNOPSIS' <<<"$shown" || fail "man trackcli with PREFIX/bin on the PATH shows: $shown"
# bash-completion loads user completions from $XDG_DATA_HOME, ~/.local/share by default.
if [ -n "${4:-}" ]; then
  loaded=$(XDG_DATA_HOME="$prefix/share" bash --norc --noprofile -c \
    'source "$1" && __load_completion trackcli && complete -p trackcli' - "$4" 2>&1)
  [[ $loaded == *_trackcli* ]] || fail "bash-completion does not load the installed completion: $loaded"
fi
# The JSON Schema of the --json documents goes with them.
schema=share/doc/trackkit/trackcli.schema.json
cmp -s "$prefix/$schema" "$sources/docs/trackcli.schema.json" || fail "$schema is not the schema"
unexpected=$(cd "$prefix" && find . -type f | sort |
  grep -vxE "./(bin/trackcli|share/man/man1/trackcli.1|share/bash-completion/completions/trackcli|$schema)")
[ -z "$unexpected" ] || fail "cmake --install also installs: $unexpected"
finish
