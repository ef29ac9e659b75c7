#!/usr/bin/env bash
# The verifier's cost per frame and per pixel at 1080p and at 8K, each against the other:
#   with the card (the first frame searched whole, the others followed) and
#   with no card (ffmpeg's testsrc2, every frame searched whole). Each figure
#   is the CPU time of N frames less that of one frame (the card model and
#   the start), over N - 1: N is FRAMES at 8K and 16 times as many at 1080p,
#   the same pixels. Goal: 8K no dearer per pixel than 1080p.
# Usage: bench/card_search_bench.sh [path/to/miranox-verify [path/to/miranox-render]]
# (Release builds; default build/release). FRAMES sets the 8K frames (default 10; 1 GB of files in the temporary folder).
set -euo pipefail

verify=${1:-build/release/miranox-verify}
render=${2:-$(dirname "$verify")/miranox-render}
[[ -x $verify ]] || { echo "no miranox-verify at '$verify' (give its path)" >&2; exit 2; }
[[ -x $render ]] || { echo "no miranox-render at '$render' (give its path)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the captures without the card" >&2; exit 2; }
frames=${FRAMES:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

produce() { # SIZE FRAMES CARD(yes|no) FILE
  if [[ $3 == yes ]]; then
    "$render" --start '2024-05-17 10:20:30' --seconds "$(awk -v n="$2" 'BEGIN { print n / 25 }')" \
      --size "$1" --y4m "$4"
  else
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$1:rate=25" -frames:v "$2" \
      -pix_fmt yuv444p -f yuv4mpegpipe "$4"
  fi
}
cpu() { # SIZE FRAMES CARD: the verifier's user + system seconds on a file of the capture,
  # read once before so that it comes from the page cache (its status is the card's)
  produce "$@" "$work/capture.y4m"
  cat "$work/capture.y4m" >/dev/null
  /usr/bin/time -f '%U %S' -o "$work/time" "$verify" "$work/capture.y4m" >/dev/null 2>&1 || true
  rm -f "$work/capture.y4m"
  tail -n 1 "$work/time" | awk '{ print $1 + $2 }'
}
perframe() { # SIZE CARD FRAMES: seconds a frame
  local many one
  many=$(cpu "$1" "$3" "$2")
  one=$(cpu "$1" 1 "$2")
  awk -v m="$many" -v o="$one" -v n="$3" 'BEGIN { print (m - o) / (n - 1) }'
}

for card in yes no; do
  hd=$(perframe 1920x1080 "$card" $((16 * frames)))
  uhd=$(perframe 7680x4320 "$card" "$frames")
  awk -v c="$card" -v hd="$hd" -v uhd="$uhd" 'BEGIN {
    label = c == "yes" ? "the card" : "no card "
    hp = hd / (1920 * 1080) * 1e9; up = uhd / (7680 * 4320) * 1e9
    printf "%s 1920x1080  %7.1f ms a frame  %6.1f ns a pixel\n", label, hd * 1000, hp
    printf "%s 7680x4320  %7.1f ms a frame  %6.1f ns a pixel\n", label, uhd * 1000, up
    printf "%s per pixel, 8K / 1080p: %.2f (goal: at most 1)\n", label, up / hp }'
done
