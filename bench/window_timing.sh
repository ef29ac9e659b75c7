#!/usr/bin/env bash
# Timing and CPU figures of the window program under Xvfb, from its own trace
# (MIRANOX_TRACE) and the sound card's output (SDL's disk audio driver).
#
# Usage: bench/window_timing.sh [build-folder] [WIDTHxHEIGHT]
#
# ffplay showing SMPTE bars for 20 s as the CPU peer, then one run of the real
# program, about two minutes: CPU with the clock running,
# then the time signal until a sweep at second 0 and one at second 30 have
# played, then the maker card (full opening and closing) and the video speed
# panel (stepped to sweepDelay 93, two passes, shortened closing).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-window-bench}"
screen="${2:-1024x768}"
# shellcheck source=bench/xvfb_session.sh
source "$here/bench/xvfb_session.sh"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMIRANOX_WINDOW=ON -DMIRANOX_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target miranox >/dev/null

start_xvfb "$screen"

keys() { xdotool key --delay 60 "$@"; }

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_seconds=${CPU_SECONDS:-20}
# Percent of one core that process $1 uses over the next $cpu_seconds seconds.
cpu_percent() {
  local t0 t1 w0 w1
  t0=$(cpu_ticks "$1"); w0=$(date +%s.%N)
  sleep "$cpu_seconds"
  t1=$(cpu_ticks "$1"); w1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v v="$w0" -v w="$w1" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.2f", 100 * (b - a) / hz / (w - v) }'
}

# The peer: ffplay showing SMPTE bars full-screen on the same display.
peer_cpu=""
if command -v ffplay >/dev/null; then
  SDL_AUDIODRIVER=dummy ffplay -loglevel quiet -fs -an -f lavfi -i smptebars=size=640x480:rate=25 &
  peer_pid=$!
  sleep 2
  peer_cpu=$(cpu_percent "$peer_pid")
  kill "$peer_pid" 2>/dev/null || true
  wait "$peer_pid" 2>/dev/null || true
fi

MIRANOX_TRACE="$work/trace.jsonl" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  "$build/miranox" 2>/dev/null &
program_pid=$!
xdotool search --sync --name '^MIRANOX$' windowfocus --sync >/dev/null

sleep 2
ours_cpu=$(cpu_percent "$program_pid")
echo "== Window $screen full-screen, clock running, sound off, CPU over ${cpu_seconds} s"
echo "  miranox: ${ours_cpu}% of one core (limit 2%), resident memory $(rss_kb "$program_pid") kB"
if [[ -n "$peer_cpu" ]]; then
  awk -v o="$ours_cpu" -v p="$peer_cpu" 'BEGIN {
    printf "  ffplay smptebars: %.2f%% of one core; ratio miranox/ffplay %.3f\n", p, (p > 0 ? o / p : 0) }'
else
  echo "  ffplay not found: no peer figure"
fi

# The time signal until both clock sweeps have run: past the next second 0
# and the next second 30, whichever comes later.
keys t
second=$(date +%-S)
if ((second < 30)); then wait_s=$((60 - second)); else wait_s=$((90 - second)); fi
echo "== Time signal for $((wait_s + 2)) s, through both clock sweeps"
sleep $((wait_s + 2))

echo "== Maker card, video speed panel"
keys h
sleep 2
keys x
sleep 2.5
keys v
sleep 1.5
# One key per pass: 14, 18, 24, 31, 41, 54, 71 and 93 ms, then two passes.
keys Down Down Down Down Down Down Down Down
sleep 20
keys c
sleep 6
keys Escape
wait "$program_pid" || true
program_pid=""

python3 "$here/bench/window_trace_report.py" "$work/trace.jsonl" "$work/audio.raw"
