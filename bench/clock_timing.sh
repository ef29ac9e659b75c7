#!/usr/bin/env bash
# Timing figures of the clock: time-signal tones on the render tool's timeline,
# sweep lengths and CPU use in the window, and the tones in the window's audio.
#
# Usage: bench/clock_timing.sh [build-folder] [display-number]
# The window parts run under Xvfb and are skipped when the window program
# was not built. Prints each figure with its nominal value and deviation.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-clock-bench}"
display="${2:-57}"
work="$(mktemp -d)"
xvfb_pid=""

cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMIRANOX_BENCHMARKS=ON -DMIRANOX_TESTS=OFF >/dev/null
targets=(miranox-render)
if grep -q '^MIRANOX_WINDOW:BOOL=ON' "$build/CMakeCache.txt"; then targets+=(miranox clock_bench); fi
cmake --build "$build" -j8 --target "${targets[@]}" >/dev/null

# Tones, silences and their times from a JSON-lines log, with the second
# boundary of the run's start (ms into the run at which a second begins).
analyse_log() {
  python3 - "$1" "$2" <<'EOF'
import json, sys
path, boundary = sys.argv[1], int(sys.argv[2])
events = [json.loads(line) for line in open(path)]
tones = []
for e, nxt in zip(events, events[1:]):
    if "tone" in e and "silence" in nxt:
        tones.append((e["ms"], e["tone"], nxt["ms"] - e["ms"]))
late = [(start - boundary) % 1000 - 100 for start, _, _ in tones]
long_ = [length for _, hz, length in tones if length > 100]
short = [length for _, hz, length in tones if length <= 100]
seconds = sorted({(start - boundary) // 1000 for start, _, _ in tones})
print(f"  tones: {len(tones)} in {len(seconds)} distinct seconds "
      f"({'once each' if len(seconds) == len(tones) else 'REPEATED'})")
print(f"  start after drawClock's 100 ms: {min(late)}..{max(late)} ms (nominal 0, limit 5)")
print(f"  250 ms tones: {len(long_)}, lengths {min(long_)}..{max(long_)} ms (limit 1)")
print(f"  15 ms ticks: {len(short)}, lengths {min(short)}..{max(short)} ms (limit 1)")
print(f"  1000 Hz tones: {sum(1 for _, hz, _ in tones if hz == 1000)}, at seconds 0 only")
EOF
}

echo "== Render tool timeline: time signal over 62 s from 12:00:58.50"
"$build/miranox-render" --start '2024-05-06 12:00:58.50' --keys t --seconds 62 --log "$work/render.jsonl"
analyse_log "$work/render.jsonl" 500

if [[ ! -x "$build/miranox" ]]; then
  echo "== Window figures skipped: the window program is not built"
  exit 0
fi

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
sleep 1

echo "== Window: clock sweeps with sweepDelay 8 (nominal 336 / 328 ms, limit 0.5%)"
SDL_AUDIODRIVER=dummy "$build/clock_bench" --benchmark_counters_tabular=true 2>/dev/null |
  grep -E 'Sweep|Benchmark' || echo "  clock_bench failed"

# CPU of one core used by the program with the clock running, between
# seconds 2 and 12 of a run: utime + stime from /proc in clock ticks.
echo "== Window: CPU use with the clock running (limit 2% of one core)"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
SDL_AUDIODRIVER=dummy MIRANOX_WINDOWED=1 "$build/miranox" &
program_pid=$!
sleep 2
t0=$(cpu_ticks "$program_pid")
w0=$(date +%s.%N)
sleep 10
t1=$(cpu_ticks "$program_pid")
w1=$(date +%s.%N)
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
python3 -c "
hz = $(getconf CLK_TCK)
cpu = ($t1 - $t0) / hz
wall = $w1 - $w0
print(f'  {cpu:.2f} s CPU in {wall:.2f} s: {100 * cpu / wall:.2f}% of one core')"

# The time signal in the sound card's output: SDL's disk driver writes the
# mixed samples (32-bit float, mono) to a file at the device's pace.
echo "== Window audio: time signal through SDL's disk driver, 14 s"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" MIRANOX_WINDOWED=1 "$build/miranox" &
program_pid=$!
sleep 1.5
window_id="$(xdotool search --sync --pid "$program_pid" 2>/dev/null | head -1)"
xdotool windowfocus --sync "$window_id" 2>/dev/null || true
xdotool key t
sleep 14
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
python3 - "$work/audio.raw" <<'EOF'
import array, sys
samples = array.array("f")
with open(sys.argv[1], "rb") as f:
    samples.frombytes(f.read())
rate = 48000
if not samples:
    print("  no audio written"); sys.exit()
# Runs of sound: samples above a threshold, joined over gaps shorter than
# 5 ms (the gaps inside one cycle of a 400 Hz square are far shorter).
loud = [abs(s) > 0.05 for s in samples]
runs, start, last = [], None, None
for i, on in enumerate(loud):
    if on:
        if start is None: start = i
        elif i - last > rate * 0.005:
            runs.append((start, last)); start = i
        last = i
if start is not None: runs.append((start, last))
print(f"  tones heard: {len(runs)}")
prev = None
for a, b in runs:
    length_ms = (b - a + 1) * 1000 / rate
    crossings = sum(1 for i in range(a + 1, b + 1) if (samples[i - 1] < 0) != (samples[i] < 0))
    hz = crossings / 2 / ((b - a + 1) / rate)
    spacing = "" if prev is None else f", {(a - prev) * 1000 / rate:7.2f} ms after the previous start"
    print(f"  {hz:6.0f} Hz for {length_ms:7.2f} ms{spacing}")
    prev = a
EOF
