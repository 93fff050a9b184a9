#!/usr/bin/env python3
"""Writes a container laid out like the known BGMLink.g1l: a 304-byte header,
then one stream per slot, each "KOVS" followed by random bytes that hold no
other marker. Slot sizes are read from `trackcli sizes` on stdin. Also writes
the streams' byte ranges, one "START SIZE" a line, for the plain map-and-write.
"""
import os
import random
import sys

container_path, ranges_path = sys.argv[1], sys.argv[2]
sizes = [int(line.split()[1]) for line in sys.stdin if line.strip()]

rng = random.Random(20091207)
offset = 304
with open(container_path, "wb") as out, open(ranges_path, "w") as ranges:
    out.write(b"h" * offset)
    for size in sizes:
        body = rng.randbytes(size - 4)
        while b"KOVS" in body:
            body = body.replace(b"KOVS", b"KOVX")
        out.write(b"KOVS" + body)
        ranges.write(f"{offset} {size}\n")
        offset += size
print(f"{container_path}: {offset} bytes, {len(sizes)} streams", file=sys.stderr)
