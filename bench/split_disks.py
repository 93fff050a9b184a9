#!/usr/bin/env python3
"""Times `trackcli split` against `cp` of the container into the same kind of
folder, on a disk file system and on tmpfs, into a new folder and over an
earlier split, and against `binwalk -R KOVS` (a search that writes nothing)
on the same container; writes the times and peak resident memories as JSON
for ratios.py.

  split_disks.py --trackcli BIN --timed-run BIN --tmpfs FOLDER --disk FOLDER
                 --out JSON [--rounds N]

--disk is a folder on the disk file system (run.sh mounts an ext4 image of
its own there). The container lies in the folder of each kind, in the page
cache, as a game's folder does once it was read. Every round runs each
measure once, in a fresh random order; before each run the folder it writes
is put in the state it needs and every dirty page is written back (sync),
both untimed, so that no run pays for the writes of the one before. Before
the first round every split is checked file by file against the container's
ranges. A command that fails ends the run with exit 1; goals never do.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path


def fail(message):
    print(f"split_disks.py: {message}", file=sys.stderr)
    sys.exit(1)


def timed(timed_run, argv, work):
    times = work / "times.txt"
    with open(work / "stdout.txt", "wb") as out, open(work / "stderr.txt", "wb") as err:
        status = subprocess.run([timed_run, times, *argv], stdout=out, stderr=err).returncode
    if status != 0:
        fail(f"{' '.join(map(str, argv))} exited {status}:\n"
             f"{(work / 'stderr.txt').read_text(errors='replace')}")
    seconds, peak_kib = times.read_text().split()
    return float(seconds), int(peak_kib)


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackcli", required=True)
    parser.add_argument("--timed-run", required=True)
    parser.add_argument("--tmpfs", required=True, type=Path)
    parser.add_argument("--disk", required=True, type=Path)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    if shutil.which("binwalk") is None:
        fail("binwalk is missing (scripts/bootstrap --bench installs it)")

    sizes = subprocess.run([args.trackcli, "sizes"], check=True, capture_output=True,
                           text=True).stdout
    kinds = {"tmpfs": args.tmpfs, "disk": args.disk}
    for folder in kinds.values():
        subprocess.run([sys.executable, Path(__file__).with_name("make_container.py"),
                        folder / "BGMLink.g1l", folder / "ranges.txt"], input=sizes,
                       text=True, check=True)
    ranges = [tuple(map(int, line.split()))
              for line in (args.tmpfs / "ranges.txt").read_text().splitlines()]

    def split(kind):
        return [args.trackcli, "split", kinds[kind] / "BGMLink.g1l", kinds[kind] / "split"]

    def cp(kind):
        return ["cp", kinds[kind] / "BGMLink.g1l", kinds[kind] / "cp" / "BGMLink.g1l"]

    # name: (the state put in place first, the command)
    table = {}
    for kind in kinds:
        table[f"split-{kind}-new"] = (lambda k=kind: fresh_folder(kinds[k] / "split"), split(kind))
        table[f"split-{kind}-over"] = (None, split(kind))
        table[f"cp-{kind}-new"] = (lambda k=kind: fresh_folder(kinds[k] / "cp"), cp(kind))
        table[f"cp-{kind}-over"] = (None, cp(kind))
    table["binwalk"] = (None, ["binwalk", "-R", "KOVS", kinds["disk"] / "BGMLink.g1l"])

    def run(name):
        reset, argv = table[name]
        if reset:
            reset()
        os.sync()
        return timed(args.timed_run, argv, args.tmpfs)

    # Each split checked once, new and over; each leaves what "over" needs.
    with open(args.tmpfs / "BGMLink.g1l", "rb") as f:
        container = f.read()
    for kind in kinds:
        for when in ("new", "over"):
            run(f"split-{kind}-{when}")
            for n, (start, size) in enumerate(ranges, 1):
                if (kinds[kind] / "split" / f"{n}.kvs").read_bytes() != \
                        container[start:start + size]:
                    fail(f"split on {kind} ({when}) wrote {n}.kvs wrong")
            run(f"cp-{kind}-{when}")
    found = subprocess.run(table["binwalk"][1], check=True, capture_output=True,
                           text=True).stdout
    if found.count("KOVS") < len(ranges):
        fail(f"binwalk found {found.count('KOVS')} markers of {len(ranges)}")

    results = {name: {"seconds": [], "peak_kib": []} for name in table}
    names = list(table)
    for round_number in range(args.rounds):
        random.shuffle(names)
        for name in names:
            seconds, peak_kib = run(name)
            results[name]["seconds"].append(seconds)
            results[name]["peak_kib"].append(peak_kib)
        print(f"split round {round_number + 1} of {args.rounds} done", file=sys.stderr)
    filesystems = {kind: subprocess.run(["df", "--output=fstype", str(folder)], check=True,
                                        capture_output=True, text=True).stdout.split()[-1]
                   for kind, folder in kinds.items()}
    with open(args.out, "w") as out:
        json.dump({"rounds": args.rounds, "filesystems": filesystems, "measures": results}, out,
                  indent=1)


if __name__ == "__main__":
    main()
