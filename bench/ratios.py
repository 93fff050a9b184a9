"""Prints the benchmark ratios as a Markdown table from Google Benchmark JSON.

Each benchmark counts by its fastest repetition. The scanner benchmarks all
go through the same buffer, so their speed ratios are inverse time ratios.
"""
import json
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]

fastest = {}
for run in runs:
    if run.get("run_type") == "iteration" and not run.get("error_occurred"):
        name = run["run_name"]
        fastest[name] = min(fastest.get(name, float("inf")), run["real_time"])


def time(name):
    return fastest[name]


def speedup(name, over):
    return time(over) / time(name)


rows = [
    ("scanner / read-only pass", speedup("ScanChosen", "ReadOnlyPass"), ">=", 0.80),
    ("scanner / plain loop", speedup("ScanChosen", "ScanPlain"), ">=", 8.0),
    ("AVX2 path / read-only pass", speedup("ScanAvx2", "ReadOnlyPass"), ">=", 0.80),
    ("SSE2 path / read-only pass", speedup("ScanSse2", "ReadOnlyPass"), ">=", 0.60),
    ("scanner / memmem loop", speedup("ScanChosen", "ScanMemmem"), "", None),
    ("export / copy baseline", time("Export") / time("ExportCopyBaseline"), "<=", 1.3),
    ("export / copy from a fresh view", time("Export") / time("ExportCopyFromFreshView"), "", None),
    ("full import / copy baseline",
     time("ImportEverySlot") / time("ImportEverySlotCopyBaseline"), "<=", 1.3),
    ("slot 55 import / full import", time("ImportSlot55") / time("ImportEverySlot"), "<=", 0.05),
    ("full CLI patch, journal / full import",
     time("PatchCliEverySlot") / time("ImportEverySlot"), "<=", 1.5),
    ("slot 55 CLI patch / full CLI patch",
     time("PatchCliSlot55") / time("PatchCliEverySlot"), "<=", 0.05),
    ("journal written and removed / full import",
     time("JournalWriteEverySlot") / time("ImportEverySlot"), "", None),
    ("journal checksums / full import",
     time("JournalChecksumEverySlot") / time("ImportEverySlot"), "", None),
    ("copy after the journal / copy baseline",
     time("CopyAfterJournal") / time("ImportEverySlotCopyBaseline"), "", None),
]

print()
print("Fastest of ten runs, real time:")
for name in sorted(fastest):
    print(f"  {name:30} {fastest[name]:9.2f} ms")
print()
print("| ratio | measured | target | met |")
print("|---|---|---|---|")
for name, value, sense, target in rows:
    if target is None:
        print(f"| {name} | {value:.2f} | (for reference) | |")
        continue
    met = value >= target if sense == ">=" else value <= target
    print(f"| {name} | {value:.2f} | {sense} {target:.2f} | {'yes' if met else 'NO'} |")
