#!/usr/bin/env bash
# miranoxsrc in gst-launch-1.0 chains: the inspector, an encoded round trip, the README's recipes.
#
#   pipelines.sh CASE MIRANOX_RENDER MIRANOX_VERIFY README.md
#
# CASE is inspect, round_trip, ident, readme_recipes or window. GST_PLUGIN_PATH
# names the build's plugin folder. Exit status 77: a GStreamer element or
# program the case needs is not installed. Network only on 127.0.0.1; every
# run is bounded by `timeout`.
set -euo pipefail
case_name=$1
render=$2
verify=$3
readme=$4

scratch=$(mktemp -d /tmp/miranox-gst-XXXXXX)
pids=()
cleanup() {
  # The background jobs and their children (a recipe runs under timeout).
  for pid in "${pids[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need_elements() {
  for element in "$@"; do
    gst-inspect-1.0 "$element" >/dev/null 2>&1 || {
      echo "skipped: no GStreamer element $element" >&2
      exit 77
    }
  done
}

# The commands of the README's code block under the line "<!-- recipe: NAME -->".
recipe() {
  awk -v marker="<!-- recipe: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^    / { sub(/^    /, ""); print; started = 1; next }
    found && started && !/^$/ { exit }
    found && started && /^$/ { exit }
  ' "$readme"
}

# Runs the recipe NAME as written, for at most SECONDS.
run_recipe() {
  local text
  text=$(recipe "$1")
  [ -n "$text" ] || fail "no recipe '$1' in the README"
  echo "+ $text" >&2
  timeout "$2" bash -euo pipefail -c "$text"
}

start=(start="2024-05-17 10:20:30")

case "$case_name" in
  inspect)
    out=$(gst-inspect-1.0 miranoxsrc) || fail "gst-inspect-1.0 miranoxsrc failed"
    for property in top bottom clock frequency start keys level ident is-live num-buffers \
      samples-per-buffer state-messages; do
      line=$(grep -E "^  $property +: " <<<"$out") || fail "property $property not shown"
      # A description of its own, not just the name.
      [ "$(sed -E 's/^ +[a-z-]+ +: //' <<<"$line" | wc -c)" -gt 20 ] ||
        fail "property $property has no description"
    done
    grep -q '"type-keys"' <<<"$out" || fail "the type-keys action is not shown"
    grep -q "SRC: 'video'" <<<"$out" || fail "no video pad"
    grep -q "audio" <<<"$out" || fail "no audio pad template"
    ;;

  round_trip)
    need_elements x264enc mp4mux avenc_aac
    command -v ffmpeg >/dev/null || exit 77
    # Ten seconds with the time signal, H.264 and AAC in an MP4, read back
    # with ffmpeg. AAC puts 1024 samples of encoder delay ahead of the sound
    # and mp4mux marks none, so the reader drops them.
    timeout 300 gst-launch-1.0 -q -e miranoxsrc name=s keys=t num-buffers=250 "${start[@]}" \
      s.video ! queue ! x264enc speed-preset=veryfast ! mp4mux name=mux ! filesink location=card.mp4 \
      s.audio ! queue ! audioconvert ! avenc_aac ! mux.
    ffmpeg -loglevel error -i card.mp4 -f yuv4mpegpipe card.y4m
    ffmpeg -loglevel error -i card.mp4 -vn -af atrim=start_sample=1024,asetpts=N/SR/TB card.wav
    "$verify" card.y4m --wav card.wav --max-av-offset 1 --max-dropped 0 --max-repeated 0 ||
      fail "the round trip is off"
    ;;

  ident)
    command -v ffmpeg >/dev/null || exit 77
    # ident=true gives the render tool's --ident frames byte for byte, and
    # the verifier counts a burst of 50 frames dropped after H.264 exactly.
    timeout 120 gst-launch-1.0 -q miranoxsrc ident=true num-buffers=50 "${start[@]}" ! \
      video/x-raw,width=1280,height=720,format=I420,framerate=25/1 ! filesink location=gst.i420
    "$render" --ident --size 1280x720 --chroma 420 --seconds 2 --start "2024-05-17 10:20:30" \
      --y4m render.y4m
    ffmpeg -loglevel error -i render.y4m -f rawvideo render.i420
    cmp -s gst.i420 render.i420 || fail "ident=true differs from miranox-render --ident"
    need_elements x264enc matroskamux
    timeout 300 gst-launch-1.0 -q -e miranoxsrc ident=true num-buffers=250 "${start[@]}" ! \
      video/x-raw,width=1280,height=720,format=I420,framerate=25/1 ! \
      x264enc speed-preset=veryfast ! matroskamux ! filesink location=card.mkv
    ffmpeg -loglevel error -i card.mkv -vf "select='not(between(n,100,149))',setpts=N/25/TB" \
      -f yuv4mpegpipe dropped.y4m
    "$verify" --json dropped.y4m >report.json || true
    grep -q '"source": "ident", "measuredFps": [0-9.]*, "dropped": 50, "repeated": 0' report.json ||
      fail "the verifier did not count 50 frames dropped: $(grep '"timing"' report.json)"
    ;;

  readme_recipes)
    need_elements x264enc mp4mux avenc_aac srtsink srtsrc pngenc rtph264pay rtph264depay udpsrc \
      udpsink mpegtsmux tsdemux
    command -v ffprobe >/dev/null || exit 77
    # A still: exactly the render tool's PNG of the start.
    run_recipe still 60
    [ "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 card.png)" = "640,480" ] ||
      fail "the still is not a 640x480 PNG"
    "$render" --start "2024-05-17 10:20:30" --seconds 0 --png expected.png -- STUDIO~2
    ffmpeg -loglevel error -i card.png -f rawvideo -pix_fmt rgb24 got.rgb
    ffmpeg -loglevel error -i expected.png -f rawvideo -pix_fmt rgb24 expected.rgb
    cmp -s got.rgb expected.rgb || fail "the still differs from miranox-render --png"

    # The MP4: H.264 in BT.709 at 1080p and AAC.
    run_recipe mp4 300
    streams=$(ffprobe -v error -show_entries stream=codec_name,width,color_space -of csv=p=0 \
      card-hd.mp4)
    grep -q "h264,1920,bt709" <<<"$streams" || fail "the MP4's video: $streams"
    grep -q "aac" <<<"$streams" || fail "the MP4 has no AAC: $streams"

    # A live SRT listener on 127.0.0.1: a caller takes a few seconds of it.
    run_recipe srt 40 >srt.log 2>&1 &
    pids+=($!)
    got=0
    for _ in $(seq 1 20); do
      sleep 1
      rm -f got.ts
      timeout 10 gst-launch-1.0 -q srtsrc uri="srt://127.0.0.1:7001?mode=caller" num-buffers=200 \
        ! filesink location=got.ts 2>/dev/null || true
      if [ -s got.ts ]; then
        got=1
        break
      fi
    done
    [ "$got" = 1 ] || fail "nothing came from the SRT listener: $(cat srt.log)"
    streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 got.ts)
    { grep -q h264 <<<"$streams" && grep -q aac <<<"$streams"; } || fail "the SRT stream: $streams"

    # RTP to 127.0.0.1: a receiver takes 50 packets of H.264 from it.
    timeout 60 gst-launch-1.0 -q udpsrc address=127.0.0.1 port=5004 num-buffers=50 \
      caps="application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=96" \
      ! rtph264depay ! h264parse ! fakesink >rtp-receiver.log 2>&1 &
    receiver=$!
    pids+=("$receiver")
    run_recipe rtp 40 >rtp.log 2>&1 &
    pids+=($!)
    wait "$receiver" || fail "the RTP receiver got nothing: $(cat rtp.log rtp-receiver.log)"
    ;;

  window)
    need_elements ximagesink videoconvert
    command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
    display=:$((RANDOM % 1000 + 3000))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=$display
    for _ in $(seq 1 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    # The window recipe shows the card; a key typed in the window reaches it
    # ('i' inverts the picture: the state's palette preset becomes 15).
    text=$(recipe window)
    [ -n "$text" ] || fail "no window recipe"
    GST_DEBUG=0 timeout 60 bash -c "${text/gst-launch-1.0 /gst-launch-1.0 -m }" >window.log 2>&1 &
    pids+=($!)
    window=""
    for _ in $(seq 1 100); do
      window=$(xdotool search --onlyvisible --name . 2>/dev/null | head -1 || true)
      [ -n "$window" ] && break
      sleep 0.2
    done
    [ -n "$window" ] || fail "no window: $(cat window.log)"
    sleep 1
    xdotool mousemove --window "$window" 10 10 key --window "$window" i
    for _ in $(seq 1 50); do
      grep -q '\\"paletteIndex\\":15' window.log && exit 0
      sleep 0.2
    done
    fail "the key typed in the window did not reach the card: $(tail -5 window.log)"
    ;;

  *)
    fail "no such case $case_name"
    ;;
esac
