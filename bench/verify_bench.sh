#!/usr/bin/env bash
# Figures of miranox-verify, each against a peer run side by side:
#   1. Speed at 1080p25: SECONDS (default 60) of the card with the time signal,
#      pillarboxed to 1920x1080 and coded with libx264, decoded by ffmpeg on one
#      thread and piped into miranox-verify pinned to one core. The verifier's
#      CPU time against the video's length (goal: faster than real time) and
#      against the CPU time of the decoding ffmpeg in the same pipe, and against
#      ffmpeg decoding the same and running its signalstats pass (one thread).
#      The verifier's own figure excludes the decode, which runs in the peer
#      process of the pipe, but holds the kernel's time for reading the pipe,
#      shown beside cat reading the same.
#   3. (after 2.) The same 1080p25 H.264 with its AAC sound in an MP4, read by
#      miranox-verify itself (libavcodec decoding on threads of its own): its
#      CPU and wall time against ffmpeg decoding the same MP4 to nothing and
#      running its signalstats pass, all on their default threads.
#   2. Memory: peak RSS of the verifier over an hour of the card with the time
#      signal and its WAV, against over a minute (ratio of peak RSS; goal: flat).
#      640x480 4:4:4 straight from miranox-render: what could grow with the
#      length is counted per frame and per second, not per pixel.
# Usage: bench/verify_bench.sh [path/to/miranox-verify [path/to/miranox-render]]
# (Release builds; default build/release). HOUR_SECONDS shortens the long run.
set -euo pipefail

verify=${1:-build/release/miranox-verify}
render=${2:-$(dirname "$verify")/miranox-render}
[[ -x $verify ]] || { echo "no miranox-verify at '$verify' (give its path)" >&2; exit 2; }
[[ -x $render ]] || { echo "no miranox-render at '$render' (give its path)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the peer run" >&2; exit 2; }
seconds=${SECONDS_1080:-60}
hour=${HOUR_SECONDS:-3600}
start='2024-05-17 10:20:30'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The last core this shell may run on: the verifier's own.
core=$(taskset -pc $$ | awk -F': ' '{ n = split($2, r, ","); split(r[n], e, "-"); print (e[2] != "" ? e[2] : e[1]) }')

echo "== Verifying 1080p25: ${seconds} s of H.264 (libx264 crf 18, 4:2:0), the card pillarboxed"
"$render" --start "$start" --seconds "$seconds" --keys t --wav "$work/hd.wav" >/dev/null
"$render" --start "$start" --seconds "$seconds" --keys t --y4m - |
  ffmpeg -nostdin -v error -y -i - -vf 'scale=1440:1080:flags=bicubic,pad=1920:1080:240:0' \
    -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p "$work/hd.mkv"
decode() { ffmpeg -nostdin -v error -threads 1 -i "$work/hd.mkv" -f yuv4mpegpipe -; }
# The decoder alone, to /dev/null, then the same decoder feeding the verifier:
# each process's own CPU time (user + system) from time(1).
/usr/bin/time -f '%U %S %e' -o "$work/decode.time" \
  ffmpeg -nostdin -v error -threads 1 -i "$work/hd.mkv" -f yuv4mpegpipe - >/dev/null
/usr/bin/time -f '%U %S %e' -o "$work/stats.time" \
  ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i "$work/hd.mkv" -vf signalstats -f null -
# Reading the pipe alone costs the reader kernel time for every byte: cat
# reading the same decode is that floor.
decode | /usr/bin/time -f '%U %S' -o "$work/cat.time" cat >/dev/null
t0=$(date +%s.%N)
decode | /usr/bin/time -f '%U %S %e %M' -o "$work/verify.time" \
  taskset -c "$core" "$verify" - --wav "$work/hd.wav" --max-dropped 0 --max-av-offset 2 \
  >"$work/report.txt" || { cat "$work/report.txt"; echo "the check failed"; }
t1=$(date +%s.%N)
read -r du ds dw <"$work/decode.time"
read -r vu vs vw vm <"$work/verify.time"
read -r su ss sw <"$work/stats.time"
read -r cu cs <"$work/cat.time"
awk -v s="$seconds" -v du="$du" -v ds="$ds" -v vu="$vu" -v vs="$vs" -v vm="$vm" \
    -v su="$su" -v ss="$ss" -v cu="$cu" -v cs="$cs" \
    -v pipe="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" -v core="$core" 'BEGIN {
  d = du + ds; v = vu + vs
  printf "ffmpeg decode (1 thread)  %7.2f s CPU  %6.1f frames/s\n", d, 25 * s / d
  printf "miranox-verify (core %d)  %7.2f s CPU  %6.1f frames/s  %6.2fx real time (goal: above 1)\n", core, v, 25 * s / v, s / v
  printf "  of which in the kernel    %7.2f s (reading the pipe)\n", vs
  printf "cat reading the same pipe %7.2f s CPU (%.2f s in the kernel)\n", cu + cs, cs
  printf "ffmpeg decode+signalstats %7.2f s CPU  %6.1f frames/s\n", su + ss, 25 * s / (su + ss)
  printf "verify CPU / decode CPU   %7.3f (goal: at most 1)\n", v / d
  printf "verify CPU / signalstats  %7.3f (decode and signalstats pass together)\n", v / (su + ss)
  printf "the whole pipe            %7.2f s wall for %d s of video; verifier peak RSS %d KiB\n", pipe, s, vm }'

echo "== Peak memory: the card with the time signal, Y4M piped in, WAV from a file"
rss() {
  "$render" --start "$start" --seconds "$1" --keys t --wav "$work/long.wav" >/dev/null
  "$render" --start "$start" --seconds "$1" --keys t --y4m - |
    /usr/bin/time -f '%M' -o "$work/rss" "$verify" - "$work/long.wav" >"$work/long.txt"
  rm -f "$work/long.wav"
  cat "$work/rss"
}
minute=$(rss 60)
long=$(rss "$hour")
awk -v m="$minute" -v h="$long" -v s="$hour" 'BEGIN {
  printf "one minute  %8d KiB\n", m
  printf "%4d s      %8d KiB\n", s, h
  printf "ratio       %8.3f (goal: flat, about 1)\n", h / m }'
grep -E '^(dropped|repeated|a/v offset)' "$work/long.txt" | sed 's/^/  /'

echo "== Reading the MP4 itself: ${seconds} s of 1080p25 H.264 + AAC, default threads everywhere"
ffmpeg -nostdin -v error -y -i "$work/hd.mkv" -i "$work/hd.wav" -c:v copy -c:a aac "$work/hd.mp4"
/usr/bin/time -f '%U %S %e' -o "$work/own.time" "$verify" "$work/hd.mp4" --max-dropped 0 \
  --max-av-offset 2 >"$work/own.txt" || { cat "$work/own.txt"; echo "the check failed"; }
/usr/bin/time -f '%U %S %e' -o "$work/null.time" \
  ffmpeg -nostdin -v error -i "$work/hd.mp4" -f null -
/usr/bin/time -f '%U %S %e' -o "$work/stats2.time" \
  ffmpeg -nostdin -v error -i "$work/hd.mp4" -vf signalstats -f null -
read -r ou os ow <"$work/own.time"
read -r nu ns nw <"$work/null.time"
read -r su ss sw <"$work/stats2.time"
awk -v ou="$ou" -v os="$os" -v ow="$ow" -v nu="$nu" -v ns="$ns" -v nw="$nw" -v su="$su" \
    -v ss="$ss" -v sw="$sw" 'BEGIN {
  printf "miranox-verify hd.mp4        %7.2f s CPU %6.2f s wall\n", ou + os, ow
  printf "ffmpeg -i hd.mp4 -f null -   %7.2f s CPU %6.2f s wall\n", nu + ns, nw
  printf "ffmpeg ... -vf signalstats   %7.2f s CPU %6.2f s wall\n", su + ss, sw
  printf "verify / decode alone        %7.3f CPU %6.3f wall (goal: at most 1 beside the measures)\n", (ou + os) / (nu + ns), ow / nw
  printf "verify / signalstats         %7.3f CPU %6.3f wall\n", (ou + os) / (su + ss), ow / sw }'
grep -E '^(miranox-verify|dropped|repeated|a/v offset)' "$work/own.txt" | cut -c 1-120 | sed 's/^/  /'
