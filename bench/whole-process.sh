#!/usr/bin/env bash
# Times `trackcli split` on a generated 160 MB container against `cp` of the
# same container, a Python split, and a plain map-and-write of the same byte
# ranges with no search, and prints the ratios. Not part of scripts/test.
#   bench/whole-process.sh [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
RUNS="${1:-15}"

scripts/bootstrap --bench

BUILD="$ROOT/build/bench"
cmake --preset bench >/dev/null
cmake --build --preset bench --target trackcli map_write >/dev/null

WORK="$(mktemp -d "${TMPDIR:-/tmp}/trackcli-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/split" "$WORK/cp" "$WORK/python" "$WORK/mapwrite"
"$BUILD/trackcli/trackcli" sizes | python3 bench/make_container.py "$WORK/BGMLink.g1l" "$WORK/ranges.txt"

# Every command reads a container that is in the page cache and overwrites
# files it wrote in the warm-up, as a user exporting again would.
hyperfine --warmup 3 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n split "$BUILD/trackcli/trackcli split $WORK/BGMLink.g1l $WORK/split" \
  -n mapwrite "$BUILD/bench/map_write $WORK/BGMLink.g1l $WORK/ranges.txt $WORK/mapwrite" \
  -n cp "cp $WORK/BGMLink.g1l $WORK/cp/BGMLink.g1l" \
  -n python "python3 bench/split.py $WORK/BGMLink.g1l $WORK/python"

# The three splits must agree, or the times mean nothing.
for n in $(seq 1 70); do
  cmp -s "$WORK/split/$n.kvs" "$WORK/mapwrite/$n.kvs"
  cmp -s "$WORK/split/$n.kvs" "$WORK/python/$n.kvs"
done
cmp -s "$WORK/split/bgmlist.txt" "$WORK/python/bgmlist.txt"

python3 - "$WORK/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
split = results["split"]["median"]
print()
# CPU time is shown too: on a shared machine it moves less than wall time.
print(f"{'command':<10} {'median ms':>10} {'stddev ms':>10} {'user ms':>8} {'sys ms':>8}")
for name, r in results.items():
    print(f"{name:<10} {r['median']*1000:>10.1f} {r['stddev']*1000:>10.1f}"
          f" {r['user']*1000:>8.1f} {r['system']*1000:>8.1f}")
print()
print(f"split / mapwrite = {split / results['mapwrite']['median']:.2f}  (target <= 1.15)")
print(f"split / cp       = {split / results['cp']['median']:.2f}  (target <= 1.5)")
print(f"python / split   = {results['python']['median'] / split:.2f}  (target >= 5)")
PY
