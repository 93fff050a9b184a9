#!/usr/bin/env bash
# The .deb as a Debian 12 user gets it: `apt-get install ./….deb` in a fresh
# copy of a pristine root, trackcli split and patch on a container made there,
# the manual page and the completion found, then remove and purge leave the
# root as it was.
#   check-deb-install.sh DEB ROOT_TARBALL
set -uo pipefail
deb=$(realpath "$1")
tarball=$2
source "$(dirname "$0")/lib.sh"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
tar -xf "$tarball" -C "$root" || { fail "cannot unpack $tarball"; finish; }
# In a mount namespace of its own: /proc and /dev for apt and dpkg, gone with it.
in_root() {
  unshare --mount --fork /bin/sh -c 'mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" &&
    exec chroot "$0" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"' "$root" "$@"
}

# Every path of the root but what apt, dpkg and man-db keep for themselves.
tree() {
  (cd "$root" && find . -xdev \( -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache \
    -o -path ./var/log -o -path ./tmp -o -path ./proc -o -path ./dev \) -prune -o -print) | sort
}
tree >"$root.before"
trap 'rm -rf "$root" "$root.before"' EXIT

name=$(basename "$deb")
mkdir "$root/tmp/dist"
cp "$deb" "$root/tmp/dist/$name"
installed=$(in_root bash -c 'cd /tmp && apt-get install -y "./dist/$1"' - "$name" 2>&1)
echo "$installed" | grep -E '^(Setting up|Unpacking|Processing)' | sed 's/^/  /'
in_root dpkg -s trackkit >/dev/null 2>&1 || { fail "apt-get install did not install it: $installed"; finish; }
echo "installed: $(in_root trackcli --version)"

# A container of three streams, split, one replaced through its track list, split again.
in_root bash -c 'set -e; mkdir -p /root/game/mods && cd /root/game
  { head -c 64 /dev/zero; for n in 1 2 3; do printf KOVS; head -c $((1000 * n)) /dev/zero | tr "\0" a; done; } >small.g1l
  printf KOVSnew >mods/2.kvs && mkdir tracks again' || fail "cannot make the container in the root"
split=$(in_root bash -c 'cd /root/game && trackcli split small.g1l tracks' 2>&1) || fail "trackcli split failed: $split"
echo "$split" | sed 's/^/  /'
[ "$(tail -1 <<<"$split")" = "3 tracks, 6,012 bytes written to tracks" ] || fail "split printed: $split"
patch=$(in_root bash -c 'cd /root/game && trackcli patch --slots tracks/bgmlist.txt small.g1l mods' 2>&1) ||
  fail "trackcli patch failed: $patch"
echo "$patch" | sed 's/^/  /'
grep -qx 'slot 2: replaced, 7 of 2,004 bytes' <<<"$patch" || fail "patch printed: $patch"
in_root bash -c 'cd /root/game && trackcli split small.g1l again >/dev/null &&
  cmp -n 7 again/2.kvs mods/2.kvs && cmp again/1.kvs tracks/1.kvs && cmp again/3.kvs tracks/3.kvs' ||
  fail "the patched container does not hold mods/2.kvs in slot 2 and the rest as before"

page=$(in_root man -w trackcli 2>&1)
[ "$page" = /usr/share/man/man1/trackcli.1.gz ] || fail "man -w trackcli: $page"
echo "man -w trackcli: $page"
[[ $(in_root env MANWIDTH=80 man trackcli 2>&1) == *SYNOPSIS* ]] || fail "man trackcli shows no SYNOPSIS"
offered=$(in_root bash --norc --noprofile -c 'source /usr/share/bash-completion/bash_completion &&
  __load_completion trackcli && COMP_WORDS=(trackcli pa) COMP_CWORD=1 COMP_LINE="trackcli pa" COMP_POINT=11 &&
  _trackcli trackcli pa trackcli && echo "${COMPREPLY[*]}"' 2>&1)
[ "$offered" = patch ] || fail "the completion of 'trackcli pa' offers: $offered"
echo "bash completes 'trackcli pa' to: $offered"

listed=$(in_root dpkg -L trackkit)
removed=$(in_root apt-get remove -y trackkit 2>&1) || fail "apt-get remove failed: $removed"
while read -r path; do
  [ -d "$root$path" ] || [ ! -e "$root$path" ] || fail "$path is left after apt-get remove"
done <<<"$listed"
# With no conffiles, remove leaves nothing to purge, and apt knows no trackkit
# of any source after it: only dpkg can be asked to purge then.
state=$(in_root dpkg-query -W -f='${db:Status-Status}' trackkit 2>/dev/null)
if [ "$state" = config-files ]; then
  purged=$(in_root apt-get purge -y trackkit 2>&1) || fail "apt-get purge failed: $purged"
else
  purged=$(in_root dpkg --purge trackkit 2>&1) || fail "dpkg --purge failed: $purged"
fi
echo "after apt-get remove dpkg says: ${state:-not known}; purge: $(tail -1 <<<"$purged")"
in_root dpkg -s trackkit >/dev/null 2>&1 && fail "dpkg still knows trackkit after the purge"
rm -rf "$root/root/game" "$root/root/.bash_history"
left=$(tree | diff "$root.before" - | grep '^[<>]')
[ -z "$left" ] && echo "removed and purged: nothing left" || fail "the root differs after the purge: $left"
finish
