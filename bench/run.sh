#!/usr/bin/env bash
# Builds the bench preset, runs every benchmark ten times, interleaved in
# random order, and prints the ratios the tools are held to, from the fastest
# run of each (the one least disturbed by whatever else the machine runs).
# Then measures the peak resident memory of one export and one import with
# /usr/bin/time -v.
# The files live in RAM (/dev/shm) unless TRACKKIT_BENCH_PARENT names another
# folder, so that the disk does not take part in the comparison.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

scripts/bootstrap
cmake --preset bench >/dev/null
cmake --build --preset bench

work="$(mktemp -d "${TRACKKIT_BENCH_PARENT:-/dev/shm}/trackkit-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

TRACKKIT_BENCH_DIR="$work" build/bench/bench/trackkit_bench \
  --benchmark_repetitions=10 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true \
  --benchmark_out="$work/results.json" --benchmark_out_format=json

python3 bench/ratios.py "$work/results.json"

echo
echo "Peak resident memory of one command (limit: container size + 16 MiB)"
container_kib=$(( $(stat -c %s "$work/export/BGMLink.g1l") / 1024 ))
limit_kib=$(( container_kib + 16 * 1024 ))
failed=0
measure() {
  local name=$1
  shift
  /usr/bin/time -v -o "$work/time.txt" build/bench/bench/one_command "$@"
  local peak
  peak=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt")
  local verdict="below the limit"
  if [ "$peak" -ge "$limit_kib" ]; then verdict="OVER THE LIMIT"; failed=1; fi
  printf '| %-6s | %7d KiB | container %d KiB + 16 MiB = %d KiB | %s |\n' \
    "$name" "$peak" "$container_kib" "$limit_kib" "$verdict"
}
measure export export "$work/export/BGMLink.g1l" "$work/export/out"
measure import import "$work/import/BGMLink.g1l" "$work/import/every slot"
exit $failed
