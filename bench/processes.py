#!/usr/bin/env python3
"""Times whole trackcli processes against their yardsticks on the container
layout of the known BGMLink.g1l (161,697,584 bytes, 70 streams), and writes
the times and peak resident memories as JSON for ratios.py.

  processes.py --trackcli BIN --yardstick BIN --timed-run BIN --work FOLDER --out JSON
               [--rounds N]

Every round runs each measure once, in a fresh random order, so that a
command and its yardstick see the same machine; each run starts from the
state it needs, put back untimed. Before the first round every command runs
once and its result is checked against its yardstick's, or the times would
mean nothing. A command that fails ends the run with exit 1; goals never do.
"""
import argparse
import json
import random
import shutil
import subprocess
import sys
from pathlib import Path

SLOT = 55
COMPLETE_MARK = b"TKJOURN2"


def fail(message):
    print(f"processes.py: {message}", file=sys.stderr)
    sys.exit(1)


class Run:
    """One command, timed whole from its spawn to its end by timed_run, with
    its peak resident memory: timed_run's own start is not counted, and its
    small image is what the command starts from (a child of this script would
    start from the script's)."""

    timed_run = None

    def __init__(self, argv, work):
        out_path, err_path, times_path = (work / "stdout.txt", work / "stderr.txt",
                                          work / "times.txt")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            status = subprocess.run([Run.timed_run, times_path, *argv], stdout=out,
                                    stderr=err).returncode
        if status != 0:
            fail(f"{' '.join(map(str, argv))} exited {status}:\n"
                 f"{err_path.read_text(errors='replace')}")
        seconds, peak_kib = times_path.read_text().split()
        self.seconds = float(seconds)
        self.peak_kib = int(peak_kib)
        self.stdout = out_path.read_text(errors="replace")


def same(a, b):
    return subprocess.run(["cmp", "-s", str(a), str(b)]).returncode == 0


def write_stream(path, size, rng):
    body = rng.randbytes(size - 4)
    while b"KOVS" in body:
        body = body.replace(b"KOVS", b"KOVX")
    path.write_bytes(b"KOVS" + body)


class Files:
    """The containers, slot files and states every measure starts from."""

    def __init__(self, work, trackcli):
        self.work = work
        self.original = work / "original.g1l"
        self.ranges_file = work / "ranges.txt"
        sizes = subprocess.run([trackcli, "sizes"], check=True, capture_output=True,
                               text=True).stdout
        subprocess.run([sys.executable, Path(__file__).with_name("make_container.py"),
                        self.original, self.ranges_file], input=sizes, text=True, check=True)
        self.ranges = [tuple(map(int, line.split()))
                       for line in self.ranges_file.read_text().splitlines()]
        self.every_slot = work / "every slot"
        self.every_slot.mkdir()
        rng = random.Random(20091205)
        for n, (_, size) in enumerate(self.ranges, 1):
            write_stream(self.every_slot / f"{n}.kvs", size, rng)
        for name in ("split", "split-mapped", "cp", "patch", "yardstick"):
            (work / name).mkdir()
        self.container = work / "patch" / "BGMLink.g1l"
        self.journal = work / "patch" / "BGMLink.g1l.journal"
        self.yardstick_container = work / "yardstick" / "BGMLink.g1l"
        self.saved = work / "yardstick" / "saved ranges"
        # Made by trackcli itself before the rounds.
        self.patched = work / "patched.g1l"
        self.cut_off = work / "cut-off.g1l"
        self.cut_off_journal = work / "cut-off.journal"

    def put(self, state, where):
        shutil.copyfile(state, where)

    def slot_bytes(self, path, slot):
        start, size = self.ranges[slot - 1]
        with open(path, "rb") as f:
            f.seek(start)
            return f.read(size)


def make_cut_off(files, trackcli):
    """A patch of every slot killed half way through its copy: the journal
    complete, the first slots patched, the rest not."""
    halfway = files.ranges[len(files.ranges) // 2][0] + 4096
    for _ in range(20):
        files.put(files.original, files.container)
        with open(files.original, "rb") as f:
            f.seek(halfway)
            before = f.read(4096)
        process = subprocess.Popen([trackcli, "patch", files.container, files.every_slot],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        complete = False
        with open(files.container, "rb") as container:
            while process.poll() is None:
                if not complete:
                    try:
                        with open(files.journal, "rb") as journal:
                            complete = journal.read(8) == COMPLETE_MARK
                    except FileNotFoundError:
                        pass
                    continue
                container.seek(halfway)
                if container.read(4096) != before:
                    process.kill()
                    break
        process.wait()
        if process.returncode < 0 and files.journal.exists():
            files.put(files.container, files.cut_off)
            files.put(files.journal, files.cut_off_journal)
            files.journal.unlink()
            return
        files.journal.unlink(missing_ok=True)
    fail("could not stop a patch half way through its copy in 20 tries")


def measures(files, trackcli, yardstick):
    """name: (put the start state in place, the command)."""
    f = files
    patch = [trackcli, "patch", f.container, f.every_slot]
    restore = [trackcli, "restore", "--from", f.original, f.container]

    def from_state(state):
        return lambda: f.put(state, f.container)

    def yardstick_from(state):
        def reset():
            f.put(state, f.yardstick_container)
            f.saved.unlink(missing_ok=True)
        return reset

    def cut_off():
        f.put(f.cut_off, f.container)
        f.put(f.cut_off_journal, f.journal)

    return {
        # What any trackcli process takes before it does anything: the
        # floor under every command.
        "version": (None, [trackcli, "--version"]),
        "split": (None, [trackcli, "split", f.original, f.work / "split"]),
        "cp": (None, ["cp", f.original, f.work / "cp" / "BGMLink.g1l"]),
        "split-mapped": (None, [yardstick, "split-mapped", f.original, f.ranges_file,
                                f.work / "split-mapped"]),
        "patch": (from_state(f.original), patch),
        "patch-yardstick": (yardstick_from(f.original),
                            [yardstick, "patch", f.yardstick_container, f.ranges_file,
                             f.every_slot, f.saved]),
        "patch-again": (from_state(f.patched), patch),
        "restore-slot-55": (from_state(f.patched), restore + [str(SLOT)]),
        "restore-every-slot": (from_state(f.patched), restore),
        "recover": (cut_off, [trackcli, "recover", "--json", f.container]),
        "put-back-yardstick": (yardstick_from(f.cut_off),
                               [yardstick, "put-back", f.yardstick_container, f.ranges_file,
                                f.original]),
    }


def run_measure(measure, work):
    reset, argv = measure
    if reset:
        reset()
    return Run(argv, work)


def check(files, table, work):
    """Each command once, its result against its yardstick's."""
    f = files
    run_measure(table["split"], work)
    run_measure(table["split-mapped"], work)
    for n in range(1, len(f.ranges) + 1):
        if not same(work / "split" / f"{n}.kvs", work / "split-mapped" / f"{n}.kvs"):
            fail(f"split and the mapped split disagree on {n}.kvs")
    run_measure(table["patch"], work)
    run_measure(table["patch-yardstick"], work)
    if not same(f.container, f.yardstick_container):
        fail("patch and its yardstick wrote different containers")
    f.put(f.container, f.patched)
    run_measure(table["patch-again"], work)
    if not same(f.container, f.patched):
        fail("the second patch changed the container")
    run_measure(table["restore-every-slot"], work)
    if not same(f.container, f.original):
        fail("restore of every slot did not give the original back")
    run_measure(table["restore-slot-55"], work)
    if f.slot_bytes(f.container, SLOT) != f.slot_bytes(f.original, SLOT) or \
            f.slot_bytes(f.container, SLOT - 1) != f.slot_bytes(f.patched, SLOT - 1):
        fail(f"restore of slot {SLOT} did not restore it alone")
    recovered = run_measure(table["recover"], work)
    found = json.loads(recovered.stdout).get("found")
    if found != "put-back" or not same(f.container, f.original) or f.journal.exists():
        fail(f"recover of the cut-off patch found {found!r} and did not put the original back")
    run_measure(table["put-back-yardstick"], work)
    if not same(f.yardstick_container, f.original):
        fail("the put-back yardstick did not give the original back")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackcli", required=True)
    parser.add_argument("--yardstick", required=True)
    parser.add_argument("--timed-run", required=True)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()

    Run.timed_run = args.timed_run
    files = Files(args.work, args.trackcli)
    make_cut_off(files, args.trackcli)
    table = measures(files, args.trackcli, args.yardstick)
    check(files, table, args.work)

    results = {name: {"seconds": [], "peak_kib": []} for name in table}
    names = list(table)
    for round_number in range(args.rounds):
        random.shuffle(names)
        for name in names:
            run = run_measure(table[name], args.work)
            results[name]["seconds"].append(run.seconds)
            results[name]["peak_kib"].append(run.peak_kib)
        print(f"round {round_number + 1} of {args.rounds} done", file=sys.stderr)
    with open(args.out, "w") as out:
        json.dump({"folder": str(args.work), "rounds": args.rounds, "measures": results}, out,
                  indent=1)


if __name__ == "__main__":
    main()
