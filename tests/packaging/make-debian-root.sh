#!/usr/bin/env bash
# A pristine Debian 12 root as a tarball, for check-deb-install.sh: the
# minimal base with man-db and bash-completion, which a desktop has. Made once
# per machine (a few minutes, mostly the download), then kept.
#   make-debian-root.sh TARBALL
set -euo pipefail
tarball=$1
[ -f "$tarball" ] && [ -s "$tarball" ] && exit 0
rm -rf "$tarball" "$tarball.partial"
mkdir -p "$(dirname "$tarball")"
# The packages come from where this machine's apt takes its own.
sources=()
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] && sources+=("$list")
done
[ ${#sources[@]} -gt 0 ] || { echo "make-debian-root.sh: this machine's apt has no sources" >&2; exit 1; }
started=$SECONDS
# The audio libraries trackcli links come in too: the root keeps no package
# lists, so apt could not fetch the .deb's dependencies there.
mmdebstrap --quiet --format=tar --variant=minbase \
  --include=man-db,bash-completion,libsndfile1,libvorbisenc2,libvorbisfile3,libsoxr0 \
  bookworm "$tarball.partial" "${sources[@]}" </dev/null
mv "$tarball.partial" "$tarball"
echo "made the Debian 12 root $tarball in $((SECONDS - started)) s"
