#!/usr/bin/env bash
# A pristine Debian 12 root as a tarball, for check-deb-install.sh: the
# minimal base with man-db and bash-completion, which a desktop has. Made once
# per machine (a few minutes, mostly the download), then kept.
#   make-debian-root.sh TARBALL
set -euo pipefail
tarball=$1
[ -s "$tarball" ] && exit 0
mkdir -p "$(dirname "$tarball")"
started=$SECONDS
mmdebstrap --quiet --variant=minbase --include=man-db,bash-completion \
  bookworm "$tarball.partial" http://deb.debian.org/debian
mv "$tarball.partial" "$tarball"
echo "made the Debian 12 root $tarball in $((SECONDS - started)) s"
