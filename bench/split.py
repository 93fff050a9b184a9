#!/usr/bin/env python3
"""The same split as `trackcli split`, written the way a modder would: find
every "KOVS" in the mapped container, write bgmlist.txt and N.kvs."""
import mmap
import sys

container_path, folder = sys.argv[1], sys.argv[2]
with open(container_path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
    offsets = []
    at = data.find(b"KOVS")
    while at >= 0:
        offsets.append(at)
        at = data.find(b"KOVS", at + 1)
    if not offsets:
        sys.exit(0)
    bounds = offsets + [len(data)]
    with open(f"{folder}/bgmlist.txt", "wb") as listing:
        for n in range(1, len(bounds)):
            start, end = bounds[n - 1], bounds[n]
            listing.write(f"{n} {start:08X}~{end:08X} {end - start:08X}\r\n".encode("ascii"))
    for n in range(1, len(bounds)):
        with open(f"{folder}/{n}.kvs", "wb") as track:
            track.write(data[bounds[n - 1]:bounds[n]])
