#!/usr/bin/env bash
# Figures of miranox-render's streamed outputs, each beside a peer run side by side:
#   1. Y4M into a real reader: frames per second through a pipe drained by
#      `dd of=/dev/null bs=1M`, and by `ffmpeg -f yuv4mpegpipe -i - -f null -`,
#      at 640x480 4:4:4 and 1920x1080 4:4:4 and 4:2:0. Beside it the reader's
#      own limit on this machine (what the same pipe carries from a trivial
#      writer, bench/pipe_writer.cpp, copying with write and handing pages
#      over with vmsplice) and ffmpeg's SMPTE bars of that size into the same
#      reader. (Into /dev/null a write costs nothing: such a rate is the cost
#      of making frames, no user's throughput; card_bench measures that.)
#   2. Memory: peak RSS of a one-hour render with the time signal to Y4M and WAV,
#      against a one-minute one (ratio of peak RSS), at 640x480 and 1920x1080.
#   3. Real time: frame arrival times over a --realtime run (60 s unless
#      REALTIME_SECONDS says otherwise) against their schedule k / fps.
# Usage: bench/streams_bench.sh [path/to/miranox-render]   (a Release build)
# The timings want an idle machine: other work on the cores slows both sides.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
render=${1:-build/miranox-render}
[[ -x $render ]] || { echo "no miranox-render at '$render' (give its path)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the peer run" >&2; exit 2; }
start='2024-05-17 10:20:30'
runs=${RUNS:-3}
realtime_seconds=${REALTIME_SECONDS:-60}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
${CXX:-c++} -O2 -o "$work/pipe_writer" "$here/bench/pipe_writer.cpp"

now() { date +%s.%N; }
# The best of $runs wall times of a shell command line, in seconds.
best_time() {
  local best=
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(now)
    bash -c "$1" >/dev/null 2>&1 || { echo failed; return; }
    t1=$(now)
    best=$(awk -v a="$best" -v b="$(awk -v x="$t0" -v y="$t1" 'BEGIN { print y - x }')" \
               'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}

readers=("dd of=/dev/null bs=1M status=none" "ffmpeg -nostdin -v error -f yuv4mpegpipe -i - -f null -")
reader_names=("dd" "ffmpeg -f null")
echo "== Y4M into a reader through a pipe: frames/s (best of $runs); beside it the same reader fed by a"
echo "   trivial writer (its limit: copying with write, and taking pages with vmsplice) and by ffmpeg's bars"
for shape in "640 480 444 1500 smptebars" "1920 1080 444 500 smptehdbars" "1920 1080 420 500 smptehdbars"; do
  read -r w h chroma frames bars <<<"$shape"
  if [[ $chroma == 444 ]]; then bytes=$((6 + 3 * w * h)); else bytes=$((6 + w * h * 3 / 2)); fi
  for r in 0 1; do
    reader=${readers[$r]}
    ours=$(best_time "'$render' --start '$start' --seconds $((frames / 25)) --keys t --size ${w}x$h --chroma $chroma --y4m - | $reader")
    copied=$(best_time "'$work/pipe_writer' write $w $h $chroma $frames | $reader")
    handed=$(best_time "'$work/pipe_writer' vmsplice $w $h $chroma $frames | $reader")
    peer=$(best_time "ffmpeg -nostdin -v error -f lavfi -i $bars=size=${w}x$h:rate=25 -frames:v $frames -pix_fmt yuv${chroma}p -f yuv4mpegpipe - | $reader")
    awk -v s="${w}x$h $chroma" -v rd="${reader_names[$r]}" -v n="$frames" -v b="$bytes" \
        -v o="$ours" -v c="$copied" -v v="$handed" -v p="$peer" -v bars="$bars" 'BEGIN {
      printf "%-13s into %-14s miranox-render %6.0f frames/s (%.2f GB/s)\n", s, rd, n / o, n * b / o / 1e9
      printf "%-13s      %-14s   trivial writer, write %6.0f frames/s: ours %.2fx that\n", "", "", n / c, c / o
      printf "%-13s      %-14s   trivial writer, vmsplice %6.0f frames/s: ours %.2fx that\n", "", "", n / v, v / o
      printf "%-13s      %-14s   ffmpeg %s %6.0f frames/s: ours %.1fx that\n", "", "", bars, n / p, p / o }'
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
