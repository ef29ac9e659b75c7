#!/usr/bin/env bash
# miranoxsrc against videotestsrc pattern=smpte in the same GStreamer pipelines, side by side:
#   1. Throughput: FRAMES (default 3000) frames of 1920x1080 I420 to fakesink,
#      as fast as they go, both pinned to the same core (best of RUNS, default
#      3; ratio of frame rates, goal 5x: the card changes little from frame to
#      frame and only the rows that change are converted again).
#   2. Live: LIVE_SECONDS (default 20) of a live 1080p25 I420 pipeline to a
#      synchronised fakesink, the CPU time each process used, as a share of
#      one core.
# Usage: bench/gst_bench.sh [folder of libgstmiranox.so]   (a Release build's gst/)
set -euo pipefail

plugins=${1:-build/release/gst}
[[ -f $plugins/libgstmiranox.so ]] || { echo "no libgstmiranox.so in '$plugins' (give its folder)" >&2; exit 2; }
command -v gst-launch-1.0 >/dev/null || { echo "gst-launch-1.0 is needed (gstreamer1.0-tools)" >&2; exit 2; }
frames=${FRAMES:-3000}
runs=${RUNS:-3}
live_seconds=${LIVE_SECONDS:-20}
core=$(($(nproc) - 1))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$work/registry.bin
gst-inspect-1.0 miranoxsrc >/dev/null

caps='video/x-raw,format=I420,width=1920,height=1080,framerate=25/1'
now() { date +%s.%N; }
# The shortest of $runs wall times of a command on the one core, in seconds.
best_time() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local t0
    t0=$(now)
    taskset -c "$core" "$@" >/dev/null 2>&1
    times+=("$(awk -v x="$t0" -v y="$(now)" 'BEGIN { print y - x }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | head -1
}

echo "== miranoxsrc against videotestsrc pattern=smpte, 1080p I420"
ours=$(best_time gst-launch-1.0 -q miranoxsrc num-buffers="$frames" ! "$caps" ! fakesink)
peer=$(best_time gst-launch-1.0 -q videotestsrc pattern=smpte num-buffers="$frames" ! "$caps" ! fakesink)
awk -v n="$frames" -v a="$ours" -v b="$peer" 'BEGIN {
  printf "  %d frames to fakesink, one core: miranoxsrc %.0f frames/s, videotestsrc %.0f frames/s: %.1fx (goal 5x)\n",
         n, n / a, n / b, b / a }'

# The CPU time (user + system, in clock ticks) a process has used.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
live_share() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 2  # past the start-up
  local t0 c0 t1 c1
  t0=$(now); c0=$(cpu_ticks "$pid")
  sleep "$live_seconds"
  t1=$(now); c1=$(cpu_ticks "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" \
      'BEGIN { printf "%.1f", 100 * c / hz / (t1 - t0) }'
}
ours=$(live_share gst-launch-1.0 -q miranoxsrc is-live=true ! "$caps" ! fakesink sync=true)
peer=$(live_share gst-launch-1.0 -q videotestsrc is-live=true pattern=smpte ! "$caps" ! fakesink sync=true)
awk -v a="$ours" -v b="$peer" -v s="$live_seconds" 'BEGIN {
  printf "  live 1080p25 for %d s, CPU of one core: miranoxsrc %.1f %%, videotestsrc %.1f %%: %.1fx less\n",
         s, a, b, (a > 0 ? b / a : 0) }'
