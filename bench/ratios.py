"""Prints the benchmark ratios as a Markdown table from Google Benchmark JSON."""
import json
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]

median = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}


def time(name):
    return median[name]["real_time"]


def speed(name):
    return median[name]["bytes_per_second"]


rows = [
    ("scanner / read-only pass", speed("ScanChosen") / speed("ReadOnlyPass"), ">=", 0.80),
    ("scanner / plain loop", speed("ScanChosen") / speed("ScanPlain"), ">=", 8.0),
    ("AVX2 path / read-only pass", speed("ScanAvx2") / speed("ReadOnlyPass"), ">=", 0.80),
    ("SSE2 path / read-only pass", speed("ScanSse2") / speed("ReadOnlyPass"), ">=", 0.60),
    ("scanner / memmem loop", speed("ScanChosen") / speed("ScanMemmem"), "", None),
    ("export / copy baseline", time("Export") / time("ExportCopyBaseline"), "<=", 1.3),
    ("export / (copy baseline + mapping floor)",
     time("Export") / (time("ExportCopyBaseline") + time("ExportMappingFloor")), "", None),
    ("full import / copy baseline",
     time("ImportEverySlot") / time("ImportEverySlotCopyBaseline"), "<=", 1.3),
    ("slot 55 import / full import", time("ImportSlot55") / time("ImportEverySlot"), "<=", 0.05),
]

print()
print("| ratio | measured | target | met |")
print("|---|---|---|---|")
for name, value, sense, target in rows:
    if target is None:
        print(f"| {name} | {value:.2f} | (for reference) | |")
        continue
    met = value >= target if sense == ">=" else value <= target
    print(f"| {name} | {value:.2f} | {sense} {target:.2f} | {'yes' if met else 'NO'} |")
