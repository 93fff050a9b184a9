#!/usr/bin/env bash
# Runs every benchmark, each against its yardstick in the same run, and prints
# one table of the ratios and peak resident memories with the goals they are
# held to, after the machine they were measured on.
#   bench/run.sh [ROUNDS]
# - trackcli, the release build users get, as whole processes (processes.py),
#   each timed by timed_run: ROUNDS rounds (7 unless given), each command and
#   its yardstick once a round in random order;
# - the windows' export and import and the marker search in process
#   (trackkit_bench, Google Benchmark): five repetitions, interleaved in
#   random order, the fastest counted;
# - the peak resident memory of one export and one import (one_command).
# - split against cp on a disk (an ext4 image of its own, loop-mounted: it
#   needs root or sudo) and on tmpfs, new and over, and against binwalk -R
#   (split_disks.py); TRACKKIT_BENCH_ONLY=split runs these alone.
# The files live in RAM (/dev/shm) unless TRACKKIT_BENCH_PARENT names another
# folder (a disk's, to let the disk take part); the ext4 image lies in
# TRACKKIT_BENCH_DISK (/var/tmp unless given). The run fails only when a
# command fails or a result differs from its yardstick's; a goal missed is
# said in the table.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
ROUNDS="${1:-7}"

scripts/bootstrap --bench
cmake --preset bench >/dev/null
if [ "${TRACKKIT_BENCH_ONLY:-}" = split ]; then
  cmake --build --preset bench --target timed_run
else
  cmake --build --preset bench
fi
# trackcli as users get it: the release build's, its C++ runtime linked in,
# which also spares each process the loading of that runtime.
cmake --preset release >/dev/null
cmake --build --preset release

BUILD="$ROOT/build/bench"
work="$(mktemp -d "${TRACKKIT_BENCH_PARENT:-/dev/shm}/trackkit-bench.XXXXXX")"
image=""
disk=""
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo -n"
cleanup() {
  if [ -n "$disk" ] && mountpoint -q "$disk"; then $sudo umount "$disk"; fi
  [ -z "$disk" ] || rmdir "$disk"
  [ -z "$image" ] || rm -f "$image"
  rm -rf "$work" "${tmpfs:-}"
}
trap cleanup EXIT
# Made whole at once (no lazy initialisation left to run beside the rounds).
image="$(mktemp "${TRACKKIT_BENCH_DISK:-/var/tmp}/trackkit-bench-ext4.XXXXXX")"
disk="$(mktemp -d "${TRACKKIT_BENCH_DISK:-/var/tmp}/trackkit-bench-disk.XXXXXX")"
truncate -s 1G "$image"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image"
$sudo mount -o loop "$image" "$disk"
$sudo chown "$(id -u):$(id -g)" "$disk"
# The tmpfs rows are in RAM whatever folder the others use.
tmpfs="$(mktemp -d /dev/shm/trackkit-bench-split.XXXXXX)"
split_disks() {
  python3 bench/split_disks.py --trackcli "$ROOT/build/release/trackcli/trackcli" \
    --timed-run "$BUILD/bench/timed_run" --tmpfs "$tmpfs" --disk "$disk" \
    --out "$work/split.json" --rounds "$ROUNDS"
  find "$tmpfs" "$disk" -mindepth 1 -delete
}

echo "Machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
  "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) RAM;" \
  "files in $(df --output=fstype "$work" | tail -1) ($work); $(date -u '+%Y-%m-%d %H:%M UTC')"

if [ "${TRACKKIT_BENCH_ONLY:-}" = split ]; then
  split_disks
  python3 bench/ratios.py --split "$work/split.json"
  exit 0
fi

python3 bench/processes.py --trackcli "$ROOT/build/release/trackcli/trackcli" --yardstick "$BUILD/bench/yardstick" \
  --timed-run "$BUILD/bench/timed_run" --work "$work" --out "$work/processes.json" --rounds "$ROUNDS"
# Room for the next files, on a RAM disk above all.
find "$work" -mindepth 1 -not -name processes.json -delete

mkdir "$work/in-process"
# Its own report goes to a file, shown only if it fails: the table says it all.
if ! TRACKKIT_BENCH_DIR="$work/in-process" "$BUILD/bench/trackkit_bench" \
  --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true \
  --benchmark_out="$work/benchmarks.json" --benchmark_out_format=json >"$work/benchmarks.txt" 2>&1; then
  cat "$work/benchmarks.txt"
  exit 1
fi

peak_kib() {
  /usr/bin/time -f %M -o "$work/peak.txt" "$BUILD/bench/one_command" "$@"
  tail -1 "$work/peak.txt"
}
export_kib=$(peak_kib export "$work/in-process/export/BGMLink.g1l" "$work/in-process/export/out")
import_kib=$(peak_kib import "$work/in-process/import/BGMLink.g1l" "$work/in-process/import/every slot")
echo "{\"export\": $export_kib, \"import\": $import_kib}" >"$work/memory.json"

split_disks
python3 bench/ratios.py "$work/benchmarks.json" "$work/processes.json" "$work/memory.json" \
  "$work/split.json"
