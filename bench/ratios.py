"""Prints every ratio bench/run.sh measures, and the peak resident memories,
as one Markdown table, each against its goal.

  ratios.py BENCHMARK_JSON PROCESSES_JSON MEMORY_JSON [SPLIT_JSON]
  ratios.py --split SPLIT_JSON

SPLIT_JSON is split_disks.py's: split against cp on the disk and on tmpfs,
new and over, and against binwalk; --split prints those rows alone.

BENCHMARK_JSON is Google Benchmark's output: each benchmark counts by its
fastest repetition. PROCESSES_JSON is processes.py's: each command by its
fastest round, and beside it the median of the ratios round by round (a
command and its yardstick ran in the same round). MEMORY_JSON holds the peak
resident KiB of one export and one import. A goal missed is said, never an
error: the exit status is 0 whatever the figures.
"""
import json
import statistics
import sys

MIB = 1024


def print_table(rows):
    print("| measure | measured | median of paired rounds | goal | met |")
    print("|---|---:|---:|---|---|")
    for what, (value, median), sense, goal, unit in rows:
        shown = f"{value:.1f} {unit}" if unit == "MiB" else f"{value:.2f}"
        paired = "" if median is None else f"{median:.2f}"
        if goal is None:
            print(f"| {what} | {shown} | {paired} | (for reference) | |")
            continue
        met = value >= goal if sense == ">=" else value <= goal
        target = f"{'≥' if sense == '>=' else '≤'} {goal:g}{' MiB' if unit == 'MiB' else ''}"
        print(f"| {what} | {shown} | {paired} | {target} | {'yes' if met else 'NO'} |")


def split_rows(path):
    """Prints the split runs' times; returns their rows."""
    with open(path) as f:
        split = json.load(f)
    runs = split["measures"]
    kinds = split["filesystems"]

    def ratio(name, over):
        paired = [a / b for a, b in zip(runs[name]["seconds"], runs[over]["seconds"])]
        return min(runs[name]["seconds"]) / min(runs[over]["seconds"]), statistics.median(paired)

    print(f"split on disk ({kinds['disk']}) and tmpfs ({kinds['tmpfs']}), "
          f"{split['rounds']} rounds: fastest and median ms")
    for name, measure in runs.items():
        seconds = measure["seconds"]
        print(f"  {name:20} {min(seconds) * 1000:8.1f} {statistics.median(seconds) * 1000:8.1f}")
    rows = []
    for kind in ("disk", "tmpfs"):
        for when, what in (("new", "into a new folder / `cp` to a new file"),
                           ("over", "over an earlier split / `cp` over an earlier copy")):
            rows.append((f"`trackcli split` on {kinds[kind]}, {what}",
                         ratio(f"split-{kind}-{when}", f"cp-{kind}-{when}"), "<=", 1.2, "×"))
    rows.append((f"`trackcli split` on {kinds['disk']} into a new folder / `binwalk -R KOVS`",
                 ratio("split-disk-new", "binwalk"), "<=", 0.5, "×"))
    rows.append(("peak resident memory, `trackcli split` (every case)",
                 (max(max(runs[name]["peak_kib"]) for name in runs
                      if name.startswith("split-")) / MIB, None), "<=", 32, "MiB"))
    return rows


if sys.argv[1] == "--split":
    rows = split_rows(sys.argv[2])
    print()
    print_table(rows)
    sys.exit(0)

benchmark_path, processes_path, memory_path = sys.argv[1:4]

with open(benchmark_path) as f:
    benchmarks = json.load(f)["benchmarks"]
fastest = {}
for run in benchmarks:
    if run.get("run_type") == "iteration" and not run.get("error_occurred"):
        name = run["run_name"]
        fastest[name] = min(fastest.get(name, float("inf")), run["real_time"])

with open(processes_path) as f:
    processes = json.load(f)
measures = processes["measures"]

with open(memory_path) as f:
    memory = json.load(f)


def best(name):
    return min(measures[name]["seconds"])


def process_ratio(name, over):
    paired = [a / b for a, b in zip(measures[name]["seconds"], measures[over]["seconds"])]
    return best(name) / best(over), statistics.median(paired)


def ms(name):
    if name not in fastest:
        sys.exit(f"ratios.py: the benchmark {name} failed or did not run")
    return fastest[name]


def in_process(name, over):
    return ms(name) / ms(over), None


def speedup(name, over):
    return ms(over) / ms(name), None


def peak_mib(name):
    return max(measures[name]["peak_kib"]) / MIB, None


# (what, (measured, median of paired rounds or None), sense, goal, unit); a
# ratio is a time over a time unless it says speed.
rows = [
    ("`trackcli split` / `cp` of the container", process_ratio("split", "cp"), "<=", 1.2, "×"),
    ("`trackcli split` / split from a mapped view, no search",
     process_ratio("split", "split-mapped"), "", None, "×"),
    ("`trackcli patch`, 70 slots / the same bytes written and flushed",
     process_ratio("patch", "patch-yardstick"), "<=", 1.3, "×"),
    ("`trackcli restore` of slot 55 / of every slot",
     process_ratio("restore-slot-55", "restore-every-slot"), "<=", 0.05, "×"),
    ("`trackcli --version` (any process's floor) / restore of every slot",
     process_ratio("version", "restore-every-slot"), "", None, "×"),
    ("second identical `trackcli patch` / the first",
     process_ratio("patch-again", "patch"), "<=", 0.2, "×"),
    ("`trackcli recover` of a cut-off patch / the same ranges written and flushed",
     process_ratio("recover", "put-back-yardstick"), "", None, "×"),
    ("export (window) / mapped copy of the same ranges",
     in_process("Export", "ExportCopyFromFreshView"), "<=", 1.1, "×"),
    ("export (window) / the mapped copy with every page touched first, as the search does",
     in_process("Export", "ExportCopyFromTouchedView"), "", None, "×"),
    ("export's mapped copy / the same writes from memory",
     in_process("ExportCopyFromFreshView", "ExportCopyBaseline"), "", None, "×"),
    ("import (window), 70 slots / mapped copy of the same files",
     in_process("ImportEverySlot", "ImportEverySlotMappedCopy"), "<=", 1.1, "×"),
    ("import's mapped copy / the same copy from memory",
     in_process("ImportEverySlotMappedCopy", "ImportEverySlotCopyBaseline"), "", None, "×"),
    ("import of slot 55 / of every slot",
     in_process("ImportSlot55", "ImportEverySlot"), "<=", 0.05, "×"),
    ("scanner / read-only pass (speed)", speedup("ScanChosen", "ReadOnlyPass"), ">=", 0.80, "×"),
    ("scanner / plain loop (speed)", speedup("ScanChosen", "ScanPlain"), ">=", 8.0, "×"),
    ("AVX2 path / read-only pass (speed)", speedup("ScanAvx2", "ReadOnlyPass"), ">=", 0.80, "×"),
    ("SSE2 path / read-only pass (speed)", speedup("ScanSse2", "ReadOnlyPass"), ">=", 0.60, "×"),
    ("scanner / memmem loop (speed)", speedup("ScanChosen", "ScanMemmem"), "", None, "×"),
    ("peak resident memory, `trackcli split`", peak_mib("split"), "<=", 32, "MiB"),
    ("peak resident memory, `trackcli patch` (70 slots)", peak_mib("patch"), "<=", 32, "MiB"),
    ("peak resident memory, `trackcli restore` (every slot)",
     peak_mib("restore-every-slot"), "<=", 32, "MiB"),
    ("peak resident memory, `trackcli recover`", peak_mib("recover"), "<=", 32, "MiB"),
    ("peak resident memory, export (window)", (memory["export"] / MIB, None), "", None, "MiB"),
    ("peak resident memory, import (window)", (memory["import"] / MIB, None), "", None, "MiB"),
]

rounds = processes["rounds"]
print()
print(f"trackcli, whole processes, {rounds} rounds in {processes['folder']}: fastest and median ms")
for name, measure in measures.items():
    seconds = measure["seconds"]
    print(f"  {name:20} {min(seconds) * 1000:8.1f} {statistics.median(seconds) * 1000:8.1f}")
print("In process (Google Benchmark), fastest ms")
for name in sorted(fastest):
    print(f"  {name:30} {fastest[name]:9.2f}")
if len(sys.argv) > 4:
    rows += split_rows(sys.argv[4])
print()
print_table(rows)
