#!/usr/bin/env python3
"""decode and encode of the release trackcli against their yardsticks, in one run.

  bench/audio.py --trackcli build/release/trackcli/trackcli [--rounds N] [--work DIR]

Rows (each a ratio against a yardstick timed in the same run, paired round by
round, the median of the rounds):
- encode at a fixed quality against oggenc at the same quality, a 3-minute
  stereo 44.1 kHz input;
- fitting to a slot against one oggenc encode of the same input, for sparse,
  dense, speech-like and music-like inputs and the smallest, median and
  largest slot of the built-in table (inputs as long as the slot holds at
  about 128 kbit/s); with the share of the slot used and the distance to the
  highest quality that fits, found by a fine bisection of --quality encodes;
- a batch of 70 inputs against the sum of their single fits divided by the
  cores;
- decode of a 70-stream container to .ogg against cp of the container;
- the peak resident memory of encode and decode of a long input.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SLOTS = {"smallest": 103335, "median": 2449367, "largest": 5113380}
KINDS = {
    # sox synth lines: what each kind of input sounds like.
    "sparse": ["synth", "{d}", "sine", "440", "gain", "-20", "tremolo", "0.2", "90"],
    "dense": ["synth", "{d}", "pinknoise", "gain", "-6"],
    "speech": ["synth", "{d}", "brownnoise", "bandpass", "800", "2q", "tremolo", "4", "100"],
    "music": ["synth", "{d}", "pluck", "C3", "pluck", "E3", "pluck", "G3", "tremolo", "2", "60",
              "reverb", "30"],
}


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def timed(command):
    """Wall seconds and peak resident KiB of one process."""
    stats = tempfile.NamedTemporaryFile(delete=False)
    stats.close()
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", stats.name] + command,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    peak = int(open(stats.name).read().split()[-1])
    os.unlink(stats.name)
    return wall, peak, done


def make_input(work, kind, seconds, name=None, rate=44100):
    path = os.path.join(work, name or f"{kind}-{seconds:.0f}.wav")
    if not os.path.exists(path):
        line = [part.format(d=seconds) for part in KINDS[kind]]
        run(["sox", "-n", "-r", str(rate), "-c", "2", "-b", "16", path] + line + ["norm", "-3"])
    return path


def kvs_of(ogg_bytes, slot_size):
    data = bytearray(ogg_bytes)
    for i in range(min(0x100, len(data))):
        data[i] ^= i
    head = b"KOVS" + struct.pack("<Ii", len(data), 0) + bytes(range(20))
    stream = head + data
    return stream + bytes(max(0, slot_size - len(stream)))


def template(work, slot_size):
    """A track as split writes it, of the slot's size, for --like."""
    path = os.path.join(work, f"track-{slot_size}.kvs")
    if not os.path.exists(path):
        tone = os.path.join(work, "template.wav")
        run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "1", "sine", "440"])
        run(["oggenc", "-Q", "-q", "0", tone, "-o", tone + ".ogg"])
        open(path, "wb").write(kvs_of(open(tone + ".ogg", "rb").read(), slot_size))
    return path


def stream_facts(path):
    data = open(path, "rb").read(32)
    return struct.unpack("<I", data[4:8])[0] + 32


def fits_at(trackcli, source, like, quality, work):
    out = os.path.join(work, "probe.kvs")
    done = subprocess.run([trackcli, "encode", source, "--like", like, "-o", out, "--quality", f"{quality:.4f}"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode == 0


def highest_fitting(trackcli, source, like, work):
    """The highest quality whose stream fits, by a bisection to 0.005."""
    low, high = -0.1, 1.0
    if fits_at(trackcli, source, like, high, work):
        return high
    if not fits_at(trackcli, source, like, low, work):
        return None
    while high - low > 0.005:
        middle = (low + high) / 2
        if fits_at(trackcli, source, like, middle, work):
            low = middle
        else:
            high = middle
    return low


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackcli", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", default=None)
    parser.add_argument("--batch-seconds", type=float, default=20)
    args = parser.parse_args()
    trackcli = os.path.abspath(args.trackcli)
    work = args.work or tempfile.mkdtemp(prefix="trackkit-audio.", dir="/dev/shm")
    rows = []

    # encode at a fixed quality against oggenc.
    song = make_input(work, "music", 180, "song.wav")
    like = template(work, 8_000_000)
    ratios = []
    for _ in range(args.rounds):
        ours, _, done = timed([trackcli, "encode", song, "--like", like, "-o", os.path.join(work, "q.kvs"),
                               "--quality", "0.5", "--no-pad"])
        assert done.returncode == 0, done.stderr
        theirs, _, done = timed(["oggenc", "-Q", "-q", "5", song, "-o", os.path.join(work, "q.ogg")])
        ratios.append(ours / theirs)
    rows.append(("encode --quality 0.5, 3 min stereo 44.1 kHz / oggenc -q 5", statistics.median(ratios), "<= 1.1"))

    # fitting against one oggenc encode, over kinds and slots.
    fills, gaps, fit_ratios, table = [], [], [], []
    for slot_name, slot_size in SLOTS.items():
        seconds = max(5.0, slot_size / 16000)
        like = template(work, slot_size)
        for kind in KINDS:
            source = make_input(work, kind, seconds)
            out = os.path.join(work, "fit.kvs")
            walls = []
            for _ in range(args.rounds):
                ours, _, done = timed([trackcli, "encode", source, "--like", like, "-o", out])
                theirs, _, _ = timed(["oggenc", "-Q", "-q", "5", source, "-o", os.path.join(work, "one.ogg")])
                walls.append(ours / theirs)
            if done.returncode != 0:
                table.append((slot_name, kind, seconds, None, None, None, None, done.stderr.decode().strip()))
                continue
            line = done.stdout.decode()
            quality = float(re.search(r"quality (-?[0-9.]+)", line).group(1))
            encodes = int(re.search(r"(\d+) encodes?", line).group(1))
            fill = stream_facts(out) / slot_size
            highest = highest_fitting(trackcli, source, like, work)
            gap = (highest - quality) if highest is not None else None
            fills.append(fill)
            fit_ratios.append(statistics.median(walls))
            if gap is not None:
                gaps.append(gap)
            table.append((slot_name, kind, seconds, quality, highest, fill, statistics.median(walls), encodes))
    rows.append(("fit / one oggenc -q 5 encode, median of the table", statistics.median(fit_ratios), "<= 1.5"))
    rows.append(("fit / one oggenc -q 5 encode, worst of the table", max(fit_ratios), "<= 1.5"))
    rows.append(("slot used by the fitted stream, median", statistics.median(fills), ">= 0.98"))
    rows.append(("slot used by the fitted stream, worst", min(fills), ">= 0.90"))
    rows.append(("highest fitting quality minus the one found, worst", max(gaps), "<= 0.02"))

    # a batch of 70 against the single fits divided by the cores.
    batch = os.path.join(work, "batch")
    os.makedirs(batch, exist_ok=True)
    container = os.path.join(work, "C.g1l")
    tone = os.path.join(work, "template.wav")
    ogg = open(tone + ".ogg", "rb").read()
    slot_size = int(args.batch_seconds * 16000)
    with open(container, "wb") as out:
        out.write(bytes(0x130))
        for _ in range(70):
            out.write(kvs_of(ogg, slot_size))
    tracks = os.path.join(work, "tracks")
    os.makedirs(tracks, exist_ok=True)
    run([trackcli, "split", container, tracks])
    listing = os.path.join(tracks, "bgmlist.txt")
    inputs = []
    kinds = list(KINDS)
    for n in range(1, 71):
        base = make_input(work, kinds[n % 4], args.batch_seconds)
        path = os.path.join(batch, f"{n}.wav")
        shutil.copyfile(base, path)
        inputs.append(path)
    singles = 0.0
    for n, path in enumerate(inputs, 1):
        wall, _, done = timed([trackcli, "encode", path, "--container", container, "--slots", listing,
                               "--slot", str(n), "-o", os.path.join(work, "single.kvs")])
        assert done.returncode == 0, done.stderr
        singles += wall
    mods = os.path.join(work, "mods")
    os.makedirs(mods, exist_ok=True)
    wall, batch_peak, done = timed([trackcli, "encode", "--container", container, "--slots", listing,
                                    "--into", mods] + inputs)
    assert done.returncode == 0, done.stderr
    cores = os.cpu_count()
    rows.append((f"batch of 70 ({args.batch_seconds:.0f} s each) / (sum of single fits / {cores} cores)",
                 wall / (singles / cores), "<= 1.3"))

    # decode of the container against cp.
    heard = os.path.join(work, "heard")
    os.makedirs(heard, exist_ok=True)
    ratios = []
    for _ in range(args.rounds):
        ours, _, done = timed([trackcli, "decode", "--container", container, "--slots", listing, "--into", heard])
        assert done.returncode == 0, done.stderr
        theirs, _, _ = timed(["cp", container, os.path.join(work, "copy.g1l")])
        ratios.append(ours / theirs)
    rows.append(("decode of a 70-stream container / cp of it", statistics.median(ratios), "<= 1.2"))

    # peak memory of a long input.
    long_input = make_input(work, "dense", 1200, "long.wav")
    big = template(work, 60_000_000)
    _, encode_peak, done = timed([trackcli, "encode", long_input, "--like", big, "-o", os.path.join(work, "long.kvs"),
                                  "--quality", "0.5", "--no-pad"])
    assert done.returncode == 0, done.stderr
    _, fit_peak, done = timed([trackcli, "encode", long_input, "--like", big, "-o", os.path.join(work, "long.kvs")])
    assert done.returncode == 0, done.stderr
    _, decode_peak, done = timed([trackcli, "decode", "--wav", os.path.join(work, "long.kvs"), os.path.join(work, "long.out.wav")])
    assert done.returncode == 0, done.stderr
    rows.append(("peak MiB, encode --quality of 20 min stereo", encode_peak / 1024, "<= 64"))
    rows.append(("peak MiB, fit of 20 min stereo (candidates side by side)", fit_peak / 1024, "<= 64"))
    rows.append(("peak MiB, decode --wav of it", decode_peak / 1024, "<= 64"))
    rows.append(("peak MiB, batch of 70", batch_peak / 1024, "<= 64"))

    print(f"{'measure':<80} {'value':>8}  goal")
    for name, value, goal in rows:
        print(f"{name:<80} {value:>8.3f}  {goal}")
    print()
    print(f"{'slot':<9} {'input':<7} {'seconds':>7} {'found':>6} {'highest':>7} {'used':>6} {'x oggenc':>8} {'encodes':>7}")
    for row in table:
        if row[3] is None:
            print(f"{row[0]:<9} {row[1]:<7} {row[2]:>7.1f} cannot fit: {row[7]}")
        else:
            highest = "-" if row[4] is None else f"{row[4]:.3f}"
            print(f"{row[0]:<9} {row[1]:<7} {row[2]:>7.1f} {row[3]:>6.3f} {highest:>7} {row[5]:>6.3f} {row[6]:>8.2f} {row[7]:>7}")
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
