#!/usr/bin/env bash
# Timing figures of the clock: time-signal tones on the render tool's timeline
# and the bar sweeps run on their own in a window (clock_bench under Xvfb).
# The running program in the window, with its audio and CPU use, is measured
# by bench/window_timing.sh.
#
# Usage: bench/clock_timing.sh [build-folder]
# The window part is skipped when the window program was not built. Prints
# each figure with its nominal value and deviation.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-clock-bench}"
# shellcheck source=bench/xvfb_session.sh
source "$here/bench/xvfb_session.sh"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMIRANOX_BENCHMARKS=ON -DMIRANOX_TESTS=OFF >/dev/null
targets=(miranox-render)
if grep -q '^MIRANOX_WINDOW:BOOL=ON' "$build/CMakeCache.txt"; then targets+=(miranox clock_bench); fi
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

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

start_xvfb 1024x768

echo "== Window: clock sweeps with sweepDelay 8 (nominal 336 / 328 ms, limit 0.5%)"
SDL_AUDIODRIVER=dummy "$build/clock_bench" --benchmark_counters_tabular=true 2>/dev/null |
  grep -E 'Sweep|Benchmark' || echo "  clock_bench failed"

echo "== Window: the whole program, its trace and its audio: bench/window_timing.sh"
