#!/usr/bin/env bash
# Memory of miranox-verify --watch over a long live input: RSS at the start and the end.
#   A minute of the card with the time signal (640x480, its sound) in MPEG-TS
#   (MPEG-2 video, MP2 sound), looped by ffmpeg MINUTES times (default 3) into a
#   pipe as fast as the watch reads it (a minute's loop keeps the clock's
#   seconds running on), watched with the default 5 s interval. The watch's
#   RSS is taken once a minute of its capture time has gone by and at the end;
#   the ratio is the growth (goal: flat, 1). FORMAT=nut sends raw video and PCM
#   in NUT instead: libavformat's NUT reader keeps an entry for every
#   syncpoint it passes, which grows with the length (ffmpeg alone grows so).
# Usage: bench/verify_watch.sh [path/to/miranox-verify [path/to/miranox-render]]
# (Release builds; default build/release). MINUTES sets the length.
set -euo pipefail

verify=${1:-build/release/miranox-verify}
render=${2:-$(dirname "$verify")/miranox-render}
[[ -x $verify ]] || { echo "no miranox-verify at '$verify' (give its path)" >&2; exit 2; }
[[ -x $render ]] || { echo "no miranox-render at '$render' (give its path)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg makes the stream" >&2; exit 2; }
minutes=${MINUTES:-3}
format=${FORMAT:-ts}
work=$(mktemp -d)
watch_pid=
cleanup() {
  [[ -n $watch_pid ]] && kill "$watch_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$render" --start '2024-05-17 10:20:00' --seconds 60 --keys t --y4m "$work/card.y4m" \
  --wav "$work/card.wav"
mkfifo "$work/pipe"
if [[ $format == nut ]]; then
  ffmpeg -nostdin -v error -stream_loop $((minutes - 1)) -i "$work/card.y4m" \
    -stream_loop $((minutes - 1)) -i "$work/card.wav" -c:v rawvideo -c:a pcm_s16le -f nut - \
    >"$work/pipe" &
else
  ffmpeg -nostdin -v error -i "$work/card.y4m" -i "$work/card.wav" -c:v mpeg2video -q:v 2 \
    -c:a mp2 "$work/card.ts"
  ffmpeg -nostdin -v error -stream_loop $((minutes - 1)) -i "$work/card.ts" -c copy \
    -f mpegts - >"$work/pipe" &
fi
"$verify" --watch --json "$work/pipe" >"$work/watch.jsonl" &
watch_pid=$!

rss() { awk '/^VmRSS/ { print $2 }' "/proc/$watch_pid/status" 2>/dev/null || echo 0; }
# Lines of the watch so far: one each 5 s of capture time.
lines() { wc -l <"$work/watch.jsonl"; }
first=0
last=0
t0=$(date +%s)
while kill -0 "$watch_pid" 2>/dev/null; do
  now=$(rss)
  [[ $now -gt 0 ]] && last=$now
  # The first figure once a minute of capture has been watched.
  [[ $first -eq 0 && $(lines) -ge 12 && $now -gt 0 ]] && first=$now
  sleep 1
done
wait "$watch_pid" && status=0 || status=$?
watch_pid=
t1=$(date +%s)
tail -n 1 "$work/watch.jsonl" | sed 's/^/  last line: /' | cut -c 1-300
awk -v m="$minutes" -v a="$first" -v b="$last" -v s="$status" -v w="$((t1 - t0))" \
    -v n="$(lines)" 'BEGIN {
  printf "watched %d min of capture ('"$format"') in %d s wall, %d lines, exit status %d\n", m, w, n, s
  printf "RSS after 1 min  %8d KiB\n", a
  printf "RSS at the end   %8d KiB\n", b
  printf "ratio            %8.3f (goal: flat, about 1)\n", (a > 0 ? b / a : 0) }'
