#!/usr/bin/env bash
# Figures of miranox-render's streamed outputs, each against a peer run side by side:
#   1. Y4M throughput: 3000 frames of 640x480 4:4:4 to /dev/null, against ffmpeg
#      making as many SMPTE bars and testsrc2 frames the same way (ratio of
#      frame rates).
#   2. HD and UHD Y4M throughput on one core (both pinned to the same core with
#      taskset): --size hd1080 and uhd2160, 4:4:4 and 4:2:0, against ffmpeg's
#      smptehdbars of that size and pixel format (3000 frames at 1920x1080,
#      UHD_FRAMES, default 500, at 3840x2160; ratio of frame rates).
#   3. Memory: peak RSS of a one-hour render with the time signal to Y4M and WAV,
#      against a one-minute one (ratio of peak RSS), at 640x480 and 1920x1080.
#   4. Real time: frame arrival times over a --realtime run (60 s unless
#      REALTIME_SECONDS says otherwise) against their schedule k / fps.
# Usage: bench/streams_bench.sh [path/to/miranox-render]   (a Release build)
# The timings want an idle machine: other work on the cores shows as late frames.
set -euo pipefail

render=${1:-build/miranox-render}
[[ -x $render ]] || { echo "no miranox-render at '$render' (give its path)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the peer run" >&2; exit 2; }
start='2024-05-17 10:20:30'
runs=${RUNS:-3}
realtime_seconds=${REALTIME_SECONDS:-60}
uhd_frames=${UHD_FRAMES:-500}
# The core both sides of the one-core figures run on: the last one.
core=$(($(nproc) - 1))

now() { date +%s.%N; }
# The best of $runs wall times of a command, in seconds.
best_time() {
  local best=
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(now)
    "$@" >/dev/null 2>&1
    t1=$(now)
    best=$(awk -v a="$best" -v b="$(awk -v x="$t0" -v y="$t1" 'BEGIN { print y - x }')" \
               'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}

echo "== Y4M throughput: 3000 frames, 640x480 4:4:4, to /dev/null (best of $runs)"
ours=$(best_time "$render" --start "$start" --seconds 120 --keys t --y4m /dev/null)
peer=$(best_time ffmpeg -nostdin -y -v error -f lavfi -i smptebars=size=640x480 -frames:v 3000 \
         -f yuv4mpegpipe -pix_fmt yuv444p /dev/null)
peer2=$(best_time ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=640x480 -frames:v 3000 \
          -f yuv4mpegpipe -pix_fmt yuv444p /dev/null)
awk -v o="$ours" -v p="$peer" -v q="$peer2" 'BEGIN {
  printf "miranox-render   %7.3f s  %8.0f frames/s\n", o, 3000 / o
  printf "ffmpeg smptebars %7.3f s  %8.0f frames/s  ratio %6.2fx (goal: at least 3x)\n", p, 3000 / p, p / o
  printf "ffmpeg testsrc2  %7.3f s  %8.0f frames/s  ratio %6.2fx\n", q, 3000 / q, q / o }'

echo "== HD and UHD Y4M throughput to /dev/null, one core (core $core), best of $runs"
for size in 1920x1080 3840x2160; do
  frames=3000
  [[ $size == 3840x2160 ]] && frames=$uhd_frames
  for chroma in 444 420; do
    ours=$(best_time taskset -c "$core" "$render" --start "$start" --seconds "$((frames / 25))" \
             --keys t --size "$size" --chroma "$chroma" --y4m /dev/null)
    peer=$(best_time taskset -c "$core" ffmpeg -nostdin -y -v error -f lavfi \
             -i "smptehdbars=size=$size:rate=25" -frames:v "$frames" -pix_fmt "yuv${chroma}p" \
             -f yuv4mpegpipe /dev/null)
    awk -v s="$size" -v c="$chroma" -v n="$frames" -v o="$ours" -v p="$peer" 'BEGIN {
      printf "%s %s  miranox-render %8.0f frames/s  ffmpeg smptehdbars %6.0f frames/s  ratio %6.1fx (goal: at least 3x)\n",
             s, c, n / o, n / p, p / o }'
  done
done

echo "== Peak memory: time signal, Y4M and WAV to /dev/null"
rss() {
  /usr/bin/time -v "$render" --start "$start" --seconds "$1" --keys t "${@:2}" --y4m /dev/null \
    --wav /dev/null 2>&1 >/dev/null | awk '/Maximum resident set size/ { print $NF }'
}
for size in 640x480 1920x1080; do
  minute=$(rss 60 --size "$size")
  hour=$(rss 3600 --size "$size")
  awk -v s="$size" -v m="$minute" -v h="$hour" 'BEGIN {
    printf "%-9s  one minute %8d KiB  one hour %8d KiB  ratio %6.3f (goal: at most 1.1)\n", s, m, h, h / m }'
done

echo "== Real time: ${realtime_seconds} s at 25 fps, frame arrival against schedule"
# The reader starts the renderer itself, so that it is ready for the first frame.
python3 - "$render" "$start" "$realtime_seconds" <<'PY'
import subprocess, sys, time
render, start, seconds = sys.argv[1], sys.argv[2], sys.argv[3]
child = subprocess.Popen([render, "--realtime", "--start", start, "--seconds", seconds, "--keys", "t",
                          "--y4m", "-"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, bufsize=0)
pipe = child.stdout
header = pipe.readline().split()
fields = dict((t[:1], t[1:]) for t in header[1:])
width, height = int(fields[b"W"]), int(fields[b"H"])
num, den = (int(x) for x in fields[b"F"].split(b":"))
frame_bytes = 6 + width * height * (3 if fields[b"C"] == b"444" else 3 // 2)
arrivals = []
buffer = bytearray(frame_bytes)
view = memoryview(buffer)
while True:
    got = 0
    while got < frame_bytes:
        n = pipe.readinto(view[got:])
        if not n:
            break
        got += n
    if got < frame_bytes:
        break
    arrivals.append(time.monotonic())
child.wait()
# Against the schedule k / fps from the origin that fits best (the median).
raw = sorted(t - k * den / num for k, t in enumerate(arrivals))
origin = raw[len(raw) // 2]
off = [t - k * den / num - origin for k, t in enumerate(arrivals)]
expected = int(float(seconds) * num / den)
print("frames      %8d (expected %d: none dropped or repeated)" % (len(arrivals), expected))
print("off schedule: mean %+.3f ms, max early %.3f ms, max late %.3f ms (goal: within 2 ms)" %
      (1000 * sum(off) / len(off), max(0.0, -1000 * min(off)), max(0.0, 1000 * max(off))))
outside = sum(1 for t in off if abs(t) > 0.002)
ranked = sorted(abs(t) for t in off)
late_frames = [k for k, t in enumerate(off) if abs(t) > 0.002]
print("            %d frames more than 2 ms off; 99th percentile %.3f ms" %
      (outside, 1000 * ranked[int(0.99 * (len(ranked) - 1))]))
if late_frames:
    print("            those frames: %s" % " ".join(str(k) for k in late_frames[:20]))
PY
