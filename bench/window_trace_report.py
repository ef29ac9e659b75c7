#!/usr/bin/env python3
"""Timing figures of a window run from its trace (MIRANOX_TRACE) and SDL's disk audio output.

Usage: window_trace_report.py TRACE.jsonl [AUDIO.raw]

Delays: every wait of the window backend is traced with its deadline. A delay
that follows another within a few milliseconds continues that one's deadline,
so a run of equal delays (a bar sweep, a panel animation) shows as a chain of
deadlines exactly its step apart. Its length is the time from the deadline it
started at to the moment its last wait ended, which is what the window showed:
the backend presents while it waits. Each run is named by its step and count.

Tones: each speaker change is traced with the output sample it takes effect at;
the audio file (32-bit float, mono) holds what the sound card received, sample
for sample from the start, so heard starts and lengths can be compared with
the requests.
"""
import array
import json
import sys

RATE = 48000
CHAIN_US = 3000  # a delay that starts this soon after a deadline continues it
RESUME_US = 20000  # a run broken by a late wake is taken up again this soon after

# (step ms, steps) -> what runs so, and its nominal length in ms
KNOWN_RUNS = {
    (8, 42): ("clock sweep, forward (second 0)", 336),
    (8, 41): ("clock sweep, reverse (second 30)", 328),
    (8, 148): ("panel opening", 1184),
    (8, 146): ("panel opening, left half (video speed)", 1168),
    (5, 296): ("panel closing", 1480),
    (5, 148): ("shortened closing (after video speed)", 740),
}


def load(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def delay_runs(events):
    sleeps = []
    pending = None
    for e in events:
        if "sleep" in e:
            pending = (e["us"], e["sleep"])
        elif "woke" in e and pending is not None:
            sleeps.append((pending[0], pending[1], e["us"]))
            pending = None
    runs = []
    previous_deadline = None
    for call, deadline, woke in sleeps:
        chained = (previous_deadline is not None and 0 <= call - previous_deadline <= CHAIN_US
                   and (deadline - previous_deadline) % 1000 == 0)
        if chained:
            start, step = previous_deadline, (deadline - previous_deadline) // 1000
        else:
            start, step = call, round((deadline - call) / 1000)
        run = runs[-1] if runs else None
        # A wait that ended so late that the next delay no longer continues
        # its deadline (the machine did not run the program in time) breaks
        # the chain; the run goes on all the same, longer by that much.
        resumed = (run is not None and not chained and run["step"] == step
                   and 0 <= call - previous_deadline <= RESUME_US)
        if run and run["step"] == step and (chained or resumed):
            run["count"] += 1
            run["woke"] = woke
            run["late"] = max(run["late"], woke - deadline)
            run["breaks"] += 0 if chained else 1
        else:
            runs.append({"start": start, "step": step, "count": 1, "woke": woke, "late": woke - deadline,
                         "breaks": 0})
        previous_deadline = deadline
    return runs


def presents_between(events, begin, end):
    times = [e["us"] for e in events if "present" in e and begin <= e["us"] <= end]
    gaps = [b - a for a, b in zip(times, times[1:])]
    return len(times), (max(gaps) / 1000 if gaps else 0.0)


def report_runs(events):
    print("Delay runs in the window (length from the first step's start to the last wait's end)")
    rows = []
    for run in delay_runs(events):
        key = (run["step"], run["count"])
        length = (run["woke"] - run["start"]) / 1000
        if key in KNOWN_RUNS:
            name, nominal = KNOWN_RUNS[key]
        elif run["step"] == 93 and run["count"] % 42 == 0:
            passes = run["count"] // 42
            name, nominal = f"video speed, {passes} pass(es) at sweepDelay 93", 3906 * passes
        else:
            continue
        shown, gap = presents_between(events, run["start"], run["woke"])
        rows.append((name, nominal, length, run["late"] / 1000, run["breaks"], shown, gap))
    for name, nominal, length, late, breaks, shown, gap in rows:
        broken = f", chain broken {breaks}x" if breaks else ""
        print(f"  {name:42s} {length:9.2f} ms, nominal {nominal:5d} ms, {100 * (length / nominal - 1):+6.3f}%;"
              f" latest wake {late:.2f} ms{broken}; {shown} presents, longest gap {gap:.1f} ms")
    if not rows:
        print("  none found")


def stream_position(callbacks, us):
    """The output position the sound card had reached at monotonic time us."""
    for (t0, p0), (t1, p1) in zip(callbacks, callbacks[1:]):
        if t0 <= us <= t1:
            return p0 + (p1 - p0) * (us - t0) / (t1 - t0)
    return None


def heard_runs(samples, level):
    """(first, last) sample of each stretch at or above level, joined over gaps under 5 ms."""
    runs, start, last = [], None, None
    gap = RATE * 5 // 1000
    for i, s in enumerate(samples):
        if abs(s) >= level:
            if start is None:
                start = i
            elif i - last > gap:
                runs.append((start, last))
                start = i
            last = i
    if start is not None:
        runs.append((start, last))
    return runs


def report_tones(events, audio_path):
    changes = [e for e in events if "speaker" in e]
    callbacks = [(e["us"], e["audio"]) for e in events if "audio" in e]
    requests = []
    for a, b in zip(changes, changes[1:]):
        if a["speaker"] in (1193, 2982) and b["speaker"] == 0:
            length = (b["us"] - a["us"]) / 1000
            if 10 < length < 20 or 240 < length < 260:
                requests.append((a, b, length))
    print("Time-signal tones: requested by the program, scheduled on the sound card, heard in its output")
    if not requests:
        print("  none found")
        return
    samples = array.array("f")
    with open(audio_path, "rb") as f:
        samples.frombytes(f.read())
    # Half the square's level: a rise and a fall reach it the same time after
    # their scheduled sample, so the heard length is the scheduled one.
    heard = heard_runs(samples, 0.125)
    # The file may hold a few buffers more than the synthesizer has made
    # (the driver's own buffering): a constant shift, taken as the most
    # common distance from a scheduled start to the nearest heard start.
    distances = []
    for a, _, _ in requests:
        nearest = min(heard, key=lambda r: abs(r[0] - a["sample"]), default=None)
        if nearest is not None:
            distances.append(nearest[0] - a["sample"])
    shift = sorted(distances)[len(distances) // 2] if distances else 0
    print(f"  the file runs {shift} samples ({shift * 1000 / RATE:.2f} ms) behind the synthesizer's positions")
    rows = []
    for a, b, length in requests:
        match = [(f - shift, l - shift) for f, l in heard if abs(f - shift - a["sample"]) < RATE // 100]
        position = stream_position(callbacks, a["us"])
        latency = None if position is None else (a["sample"] - position) * 1000 / RATE
        if not match:
            rows.append((length, (b["sample"] - a["sample"]) * 1000 / RATE, None, None, latency))
            continue
        first, last = match[0]
        rows.append((length, (b["sample"] - a["sample"]) * 1000 / RATE, (last - first + 1) * 1000 / RATE,
                     (first - a["sample"]) * 1000 / RATE, latency))
    for kind, low, high in (("250 ms", 240, 260), ("15 ms", 10, 20)):
        group = [r for r in rows if low < r[0] < high]
        if not group:
            continue
        missing = sum(1 for r in group if r[2] is None)
        group = [r for r in group if r[2] is not None]
        nominal = 250 if kind == "250 ms" else 15
        heard_dev = [r[2] - nominal for r in group]
        requested_dev = [r[0] - nominal for r in group]
        offsets = [r[3] for r in group]
        latencies = [r[4] for r in group if r[4] is not None]
        print(f"  {kind} tones: {len(group)} heard, {missing} not found")
        if not group:
            continue
        print(f"    requested length - {nominal}: {min(requested_dev):+.3f} .. {max(requested_dev):+.3f} ms")
        print(f"    heard length - {nominal}:     {min(heard_dev):+.3f} .. {max(heard_dev):+.3f} ms (limit 1)")
        print(f"    heard start - scheduled sample: {min(offsets):+.3f} .. {max(offsets):+.3f} ms")
        if latencies:
            print(f"    scheduled sample - card position at the request: {min(latencies):.2f} .. "
                  f"{max(latencies):.2f} ms (the fixed latency: one buffer, look-ahead, margin);"
                  f" spread {max(latencies) - min(latencies):.2f} ms (limit 5)")
    if len(callbacks) > 2:
        (t0, p0), (t1, p1) = callbacks[1], callbacks[-1]
        print(f"  the sound card took {(p1 - p0) / ((t1 - t0) / 1e6):.0f} samples per second of the"
              f" monotonic clock ({RATE} nominal)")


def main():
    events = load(sys.argv[1])
    report_runs(events)
    if len(sys.argv) > 2:
        report_tones(events, sys.argv[2])


if __name__ == "__main__":
    main()
