#!/usr/bin/env bash
# Start-up of the window under Xvfb: the time from the program's exec to its
# first frame on the screen, against ffplay showing SMPTE bars
# (`ffplay -fs -f lavfi -i smptebars`) to its first frame, by turns.
#
# Usage: bench/window_start.sh [build-folder] [WIDTHxHEIGHT]
#
# bench/first_frame.cpp watches the middle row of the screen: a frame is on
# it when more than a quarter of the row is not black. RUNS runs of each
# (default 9), the median of each and their ratio. Sound goes to SDL's dummy
# driver on both sides. Needs Xvfb, ffplay (Debian: ffmpeg) and the X11
# headers (libx11-dev) for the watcher.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-window-bench}"
screen="${2:-1024x768}"
runs="${RUNS:-9}"
# shellcheck source=bench/xvfb_session.sh
source "$here/bench/xvfb_session.sh"

[[ -x "$build/miranox" ]] || {
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMIRANOX_WINDOW=ON -DMIRANOX_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target miranox >/dev/null
}
${CXX:-c++} -O2 -o "$work/first_frame" "$here/bench/first_frame.cpp" -lX11

# The root is black, so that only a drawn frame lights the watched row.
start_xvfb "$screen"
export SDL_AUDIODRIVER=dummy

ours=()
peer=()
for ((i = 0; i < runs; i++)); do
  ours+=("$("$work/first_frame" 20 "$build/miranox" 2>/dev/null || echo failed)")
  if command -v ffplay >/dev/null; then
    peer+=("$("$work/first_frame" 20 ffplay -loglevel quiet -fs -an -f lavfi \
      -i smptebars=size=640x480:rate=25 2>/dev/null || echo failed)")
  fi
  sleep 0.3
done

median() { printf '%s\n' "$@" | grep -v failed | sort -n | awk '{ t[NR] = $1 } END {
  if (NR == 0) { print "failed"; exit }
  printf "%.1f\n", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

echo "== Window start-up under Xvfb $screen: exec to the first frame on the screen (median of $runs, by turns)"
o=$(median "${ours[@]}")
echo "  miranox                                $o ms   ($build/miranox)"
if ((${#peer[@]})); then
  p=$(median "${peer[@]}")
  awk -v o="$o" -v p="$p" 'BEGIN {
    printf "  ffplay smptebars                       %s ms   ratio %.1fx   (ffplay -fs -an -f lavfi -i smptebars=size=640x480:rate=25)\n", p, p / o }'
else
  echo "  ffplay not found: no peer figure"
fi
