#!/usr/bin/env bash
# miranox-verify against real ffmpeg chains that its own chains test does not hold: per chain the truth, what the report says and a score.
#
# Each chain turns a capture of the card into in.y4m (and in.wav), runs
# miranox-verify --json on it with the bounds given, and scores the report:
#   right       the figures say what the chain did, and the exit status agrees
#   wrong       the exit status agrees, but a figure is not what the chain did
#   missed      the chain did something and the verifier passed it (exit 0)
#   misleading  any other disagreement (a false failure, a wrong refusal)
# The truth of each chain is what ffmpeg did by construction (frames
# removed by select, copies made by loop, degrees turned), checked on the
# JSON report with jq. Takes a few minutes; not part of ctest.
#
# Usage: [ONLY=NAME-PART] tests/verify/unseen_chains.sh [path/to/miranox-verify [path/to/miranox-render]]
set -uo pipefail

verify=${1:-build/release/miranox-verify}
render=${2:-$(dirname "$verify")/miranox-render}
only=${ONLY:-}
for tool in "$verify" "$render"; do
  [[ -x $tool ]] || { echo "no program at '$tool' (give the paths)" >&2; exit 2; }
done
for tool in ffmpeg jq; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
verify=$(realpath "$verify")
render=$(realpath "$render")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

start='2024-05-17 10:20:30'
r() { "$render" --start "$start" "$@" >/dev/null; }
# The captures: the card with the time signal and its sound (8 s, and 30 s
# for drift), the sweep (BT.601 and BT.709, 10 s), the sweep at 50 fps for
# interlace and at 23.976 fps for telecine.
r --seconds 8 --keys t --y4m card.y4m --wav card.wav &&
  r --seconds 30 --keys t --y4m long.y4m --wav long.wav &&
  r --seconds 10 --keys v --y4m sweep.y4m &&
  r --seconds 10 --keys v --matrix bt709 --y4m sweep709.y4m &&
  r --seconds 6 --keys v --fps 50 --y4m sweep50.y4m &&
  r --seconds 8 --keys v --fps 24000/1001 --y4m sweep2398.y4m ||
  { echo "the captures could not be rendered" >&2; exit 2; }

FF='ffmpeg -nostdin -v error -y'
Y4M='-f yuv4mpegpipe in.y4m'
declare -A score=([right]=0 [wrong]=0 [missed]=0 [misleading]=0)
total=0

# chain NAME TRUTH COMMANDS VERIFY-ARGS STATUS JQ-CHECK
chain() {
  local name=$1 truth=$2 commands=$3 args=$4 want=$5 check=$6
  [[ -z $only || $name == *"$only"* ]] || return 0
  rm -f in.y4m in.wav report.json
  if ! bash -c "$commands" 2>chain.err; then
    printf '%-34s SKIPPED: the chain failed: %s\n' "$name" "$(head -c 200 chain.err)"
    return 0
  fi
  local wav=()
  [[ -f in.wav ]] && wav=(in.wav)
  # shellcheck disable=SC2086
  "$verify" --json $args in.y4m "${wav[@]}" >report.json 2>verify.err
  local status=$? ok=false verdict
  jq -e "$check" report.json >/dev/null 2>&1 && ok=true
  if [[ $status == "$want" && $ok == true ]]; then
    verdict=right
  elif [[ $status == "$want" ]]; then
    verdict=wrong
  elif [[ $status == 0 ]]; then
    verdict=missed
  else
    verdict=misleading
  fi
  score[$verdict]=$((score[$verdict] + 1))
  total=$((total + 1))
  local said
  said=$(jq -r '[
      (if has("card") and .card == null then "no card" + (if .orientation then " (" + .orientation + ")" else "" end) else empty end),
      (.timing // empty | "timing " + .source + " cadence " + .cadence + " dropped \(.dropped) repeated \(.repeated)" +
        " unresolved \(.unresolvedGaps) freezes \(.freezes | length) blackFrames \(.blackFrames)"),
      (.geometry // empty | "scale \(.scaleX)x\(.scaleY) aspect \(.aspect) rotation \(.rotationDeg // "-")" +
        " cut \(.cut.left)/\(.cut.right)/\(.cut.top)/\(.cut.bottom)"),
      (.levels // empty | "levels " + .verdict + " \(.black)..\(.white) gamma \(.gamma)"),
      (.colour // empty | "hue \(.hueErrorDeg) sat \(.saturationPct) chroma delay \(.chromaDelayPx)"),
      (.chroma // empty | "chroma " + .subsampling),
      (.noise // empty | "snr \(.snrDb)"),
      (.interlace // empty | "interlace " + .picture + " \(.fieldIntervalMs) ms"),
      (.av // empty | if .measured then "av \(.offsetMs) drift \(.driftMsPerMinute)" else "av unmeasured" end),
      ("failures \(.failures | length)")] | join("; ")' report.json 2>/dev/null)
  printf '%-34s %-10s exit %s (want %s)\n  truth:  %s\n  report: %s\n' \
    "$name" "$verdict" "$status" "$want" "$truth" "${said:-$(head -c 300 verify.err)}"
}

card='cp card.wav in.wav &&'
burst() {  # FROM TO: frames FROM..TO of the BT.709 sweep removed
  local n=$(($2 - $1 + 1))
  chain "sweep709 drop $n at $1" "$n frames lost" \
    "$FF -i sweep709.y4m -vf \"select='not(between(n,$1,$2))',setpts=N/25/TB\" $Y4M" \
    "--max-dropped 0" 1 ".timing.dropped == $n and .timing.repeated == 0"
}

# Codecs: the card where it was, the sound on time.
codec() {  # NAME ENCODE-ARGS FILE SUBSAMPLING
  chain "$1" "card in place, $4, sound on time" \
    "$card $FF -i card.y4m $2 e.$3 && $FF -i e.$3 -pix_fmt ${5:-yuv420p} $Y4M" \
    "--max-av-offset 2 --max-dropped 0" 0 \
    "(.geometry.scaleX - 1 | fabs) < 0.005 and (.geometry.offsetX | fabs) < 0.5 and .chroma.subsampling == \"$4\" and (.av.offsetMs | fabs) <= 2"
}
codec "mpeg2video 6 Mb/s" "-c:v mpeg2video -b:v 6M -pix_fmt yuv420p" ts 4:2:0
codec "prores_ks profile 2" "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le" mov 4:2:2 yuv422p
codec "dnxhr_sq" "-c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p" mxf 4:2:2 yuv422p
codec "libvpx-vp9 crf 40" "-c:v libvpx-vp9 -crf 40 -b:v 0 -deadline realtime -cpu-used 8 -pix_fmt yuv420p" webm 4:2:0
codec "libsvtav1 crf 45" "-c:v libsvtav1 -crf 45 -preset 10 -pix_fmt yuv420p" mkv 4:2:0
codec "libx265 crf 32" "-c:v libx265 -crf 32 -preset ultrafast -pix_fmt yuv420p -x265-params log-level=error" mkv 4:2:0
codec "libx264 crf 35" "-c:v libx264 -crf 35 -preset veryfast -pix_fmt yuv420p" mp4 4:2:0
codec "libx264 crf 40" "-c:v libx264 -crf 40 -preset veryfast -pix_fmt yuv420p" mp4 4:2:0

# Sound at 44.1 kHz through lossy codecs, back to WAV.
sound() {  # NAME ENCODE-ARGS FILE OFFSET-MS
  chain "$1" "sound ${4} ms late" \
    "cp card.y4m in.y4m && $FF -i card.wav -af aresample=44100 $2 a.$3 && $FF -i a.$3 -ar 44100 in.wav" \
    "--max-av-offset $(($4 + 3))" 0 "(.av.offsetMs - $4 | fabs) <= 2 and .av.tonesMatched >= 5"
}
sound "aac 44.1 kHz" "-c:a aac -b:a 128k" m4a 0
sound "opus 44.1 kHz in" "-c:a libopus -b:a 64k" opus 0
sound "mp3 44.1 kHz" "-c:a libmp3lame -b:a 128k" mp3 0
chain "adelay 65 at 44.1 kHz" "sound 65 ms late" \
  "cp card.y4m in.y4m && $FF -i card.wav -af aresample=44100,adelay=65 in.wav" "--max-av-offset 20" 1 \
  "(.av.offsetMs - 65 | fabs) <= 2"
chain "sound 30 ms early" "sound 30 ms early" \
  "cp card.y4m in.y4m && $FF -i card.wav -af atrim=start=0.03,asetpts=N/SR/TB in.wav" "--max-av-offset 20" 1 \
  "(.av.offsetMs + 30 | fabs) <= 2"
chain "atempo 0.999 over 30 s" "sound slower: +60 ms a minute" \
  "cp long.y4m in.y4m && $FF -i long.wav -af atempo=0.999 in.wav" "--max-drift 10" 1 \
  "(.av.driftMsPerMinute - 60 | fabs) <= 8"

# Frames lost on the sweep, bursts of every length. The sweep runs from frame
# 40 on (it starts 1.6 s after its key): frames before it are timed by
# nothing that moves.
burst 45 45
burst 140 142
burst 200 211
burst 60 86
burst 100 159
chain "sweep601 drop 7 at 170" "7 frames lost" \
  "$FF -i sweep.y4m -vf \"select='not(between(n,170,176))',setpts=N/25/TB\" $Y4M" \
  "--max-dropped 0" 1 ".timing.dropped == 7"

# Freezes.
chain "loop 10 copies at 100" "frame 100 shown 11 times: 10 repeated, no frame lost" \
  "$FF -i sweep709.y4m -vf loop=loop=10:size=1:start=100,setpts=N/25/TB $Y4M" \
  "--max-dropped 0 --max-freeze 200" 1 \
  ".timing.dropped == 0 and .timing.repeated == 10 and (.timing.freezes | length) == 1"
chain "freezeframes 12 replacing" "12 frames replaced by frame 119: 12 repeated, 0 lost" \
  "$FF -i sweep709.y4m -filter_complex \"[0]split[a][b];[a][b]freezeframes=first=120:last=131:replace=119\" $Y4M" \
  "--max-freeze 200" 1 \
  ".timing.dropped == 0 and .timing.repeated == 12 and (.timing.freezes[0].frame == 120)"
chain "tpad 20 clones at the end" "the last frame 20 more times" \
  "$FF -i sweep709.y4m -vf tpad=stop=20:stop_mode=clone $Y4M" "--max-freeze 400" 1 \
  ".timing.repeated == 20 and .timing.dropped == 0"

# Black.
chain "black 1 s on the sweep" "25 black frames from 100, none lost" \
  "$FF -i sweep709.y4m -vf \"drawbox=enable='between(n,100,124)':color=black:t=fill\" $Y4M" \
  "--max-black 500 --max-dropped 0" 1 \
  ".timing.blackFrames == 25 and .timing.dropped == 0 and .timing.black[0].frame == 100"
chain "black 4 frames on the clock" "4 black frames from 60" \
  "$card $FF -i card.y4m -vf \"drawbox=enable='between(n,60,63)':color=black:t=fill\" $Y4M" \
  "--max-black 100 --max-dropped 0" 1 ".timing.blackFrames == 4 and .timing.dropped == 0"

# Frame rates and cadences.
chain "fps=50 on BT.601" "2:2, card 25 fps, none lost" "$FF -i sweep.y4m -vf fps=50 $Y4M" \
  "--max-dropped 0 --max-repeated 0" 0 ".timing.cadence == \"2:2\" and (.timing.cardFps - 25 | fabs) < 0.05"
chain "2:2 after select+setpts" "25 -> 50 doubled, then 4 frames (2 card frames) removed" \
  "$FF -i sweep709.y4m -vf \"fps=50,select='not(between(n,200,203))',setpts=N/50/TB\" $Y4M" \
  "--max-dropped 0" 1 ".timing.cadence == \"2:2\" and .timing.dropped == 2"
# ffmpeg's fps filter after setpts=N/25/TB itself loses card frames: by
# framemd5 against the source, 23 (3 by select, the others by fps).
chain "select+setpts then 2:2" "3 removed at 25, doubled; 23 card frames lost by framemd5" \
  "$FF -i sweep709.y4m -vf \"select='not(between(n,90,92))',setpts=N/25/TB,fps=50\" $Y4M" \
  "--max-dropped 0" 1 ".timing.cadence == \"2:2\" and .timing.dropped >= 20 and .timing.dropped <= 23"
chain "fps=30000/1001 then 2 lost" "6:5 pull-up, then 2 capture frames removed" \
  "$FF -i sweep709.y4m -vf \"fps=30000/1001,select='not(between(n,150,151))',setpts=N/(30000/1001)/TB\" $Y4M" \
  "--max-dropped 0" 1 ".timing.dropped >= 1"
chain "framerate=30000/1001 blended" "blended 25 -> 29.97, none lost" \
  "$FF -i sweep709.y4m -vf framerate=fps=30000/1001 $Y4M" "--max-dropped 0 --max-repeated 0" 0 \
  ".timing.cadence == \"blended\""
chain "fps=30000/1001,tblend" "blended 25 -> 29.97 by averaging neighbours" \
  "$FF -i sweep709.y4m -vf fps=30000/1001,tblend=all_mode=average $Y4M" "--max-dropped 0 --max-repeated 0" 0 \
  ".timing.cadence == \"blended\""
chain "blended then 5 lost" "blended 25 -> 29.97, then 5 capture frames removed" \
  "$FF -i sweep709.y4m -vf \"framerate=fps=30000/1001,select='not(between(n,120,124))',setpts=N/(30000/1001)/TB\" $Y4M" \
  "--max-dropped 0" 1 ".timing.cadence == \"blended\" and .timing.dropped >= 4"
chain "framerate=50 blended" "25 -> 50, every other frame a blend; the last frame shown twice" \
  "$FF -i sweep709.y4m -vf framerate=fps=50 $Y4M" "--max-dropped 0" 0 \
  ".timing.cadence == \"blended\" and .timing.dropped == 0 and .timing.repeated <= 1"
chain "framerate=50 then 4 lost" "25 -> 50 blended, then 4 capture frames (2 card frames) removed" \
  "$FF -i sweep709.y4m -vf \"framerate=fps=50,select='not(between(n,101,104))',setpts=N/50/TB\" $Y4M" \
  "--max-dropped 0" 1 ".timing.dropped >= 1 and .timing.dropped <= 2"
chain "minterpolate blend 29.97" "25 -> 29.97 by minterpolate's blend, none lost" \
  "$FF -i sweep709.y4m -vf minterpolate=fps=30000/1001:mi_mode=blend $Y4M" "--max-dropped 0" 0 \
  ".timing.cadence == \"blended\" and .timing.dropped == 0"
chain "telecine 2:3 of 23.976" "3:2 pull-down of 23.976 to 29.97, none lost" \
  "$FF -i sweep2398.y4m -vf telecine=pattern=23 $Y4M" "--max-dropped 0" 0 \
  "(.timing.cadence == \"3:2\" or .timing.cadence == \"2:3\") and .timing.dropped == 0"

# Interlace.
chain "interlace filter tff" "50p woven into 25i, top first" \
  "$FF -i sweep50.y4m -vf interlace=scan=tff $Y4M" "--max-dropped 0" 0 \
  "(.interlace.picture | startswith(\"interlaced, top first\")) and (.interlace.fieldIntervalMs - 20 | fabs) < 1.5"
chain "interlace bff, no lowpass" "50p woven into 25i, bottom field first" \
  "$FF -i sweep50.y4m -vf interlace=scan=bff:lowpass=off $Y4M" "--max-dropped 0" 0 \
  "(.interlace.picture | startswith(\"interlaced, bottom first\"))"

# Geometry.
chain "scale 800x600 lanczos" "card 1.25x, whole" "$FF -i card.y4m -vf scale=800:600:flags=lanczos $Y4M" "" 0 \
  "(.geometry.scaleX - 1.25 | fabs) < 0.005 and (.geometry.scaleY - 1.25 | fabs) < 0.005"
chain "pillarbox 1920x1080" "1440x1080 in 1920, offset 240" \
  "$FF -i card.y4m -vf scale=1440:1080,pad=1920:1080:240:0 $Y4M" "" 0 \
  "(.geometry.scaleX - 2.25 | fabs) < 0.005 and (.geometry.offsetX - 240 | fabs) < 0.5"
chain "crop 20 each side" "20 px cut from each edge" "$FF -i card.y4m -vf crop=600:440 $Y4M" "--max-cut 10" 1 \
  "(.geometry.cut.left - 20 | fabs) < 1 and (.geometry.cut.top - 20 | fabs) < 1"
chain "setsar 4/3 on 640x480" "pixels told 4:3 wide: aspect wrong" "$FF -i card.y4m -vf setsar=4/3 $Y4M" "" 0 \
  "(.geometry.aspect - 1.3333 | fabs) < 0.01"
chain "rotate 1 degree" "turned 1 degree: rotation named or no card" \
  "$FF -i card.y4m -vf rotate=1*PI/180 $Y4M" "" 3 \
  "(has(\"card\") and .card == null) or ((.geometry.rotationDeg // 0) - 1 | fabs) < 0.3"
chain "rotate 2 degrees" "turned 2 degrees: rotation named or no card" \
  "$FF -i card.y4m -vf rotate=-2*PI/180 $Y4M" "" 3 \
  "(has(\"card\") and .card == null) or ((.geometry.rotationDeg // 0) + 2 | fabs) < 0.3"
chain "rotate 1 degree, sweep" "turned 1 degree: named" "$FF -i sweep709.y4m -vf rotate=PI/180 -frames:v 60 $Y4M" \
  "--max-dropped 0" 3 ".orientation == \"turned 1.0 degrees clockwise\""
chain "hflip" "mirrored: refused, named" "$FF -i card.y4m -vf hflip -frames:v 40 $Y4M" "" 3 \
  ".orientation == \"mirrored left to right\""
chain "vflip sweep" "flipped: refused, named" "$FF -i sweep.y4m -vf vflip -frames:v 40 $Y4M" "" 3 \
  ".orientation == \"flipped top to bottom\""
chain "transpose" "turned a quarter: refused" "$FF -i card.y4m -vf transpose=1 -frames:v 40 $Y4M" "" 3 \
  "has(\"card\") and .card == null"

# Colour and levels.
chain "hue -15" "hue turned -15 degrees" "$FF -i card.y4m -vf hue=h=-15 $Y4M" "--max-hue-error 3" 1 \
  "(.colour.hueErrorDeg + 15 | fabs) < 1.5"
chain "eq saturation 0.7" "saturation 70 %" "$FF -i card.y4m -vf eq=saturation=0.7 $Y4M" \
  "--max-saturation-error 5" 1 "(.colour.saturationPct - 70 | fabs) < 3"
chain "colorchannelmixer R<->B" "red and blue swapped: hue far off" \
  "$FF -i card.y4m -vf colorchannelmixer=rr=0:rb=1:br=1:bb=0 $Y4M" "--max-hue-error 3" 1 \
  "(.colour.hueErrorDeg | fabs) > 20"
chain "colorbalance shadows" "shadows pushed to red" \
  "$FF -i card.y4m -vf colorbalance=rs=0.3:bs=-0.3 $Y4M" "--max-hue-error 3 --max-saturation-error 5" 1 \
  "(.colour.hueErrorDeg | fabs) > 2 or (.colour.saturationPct - 100 | fabs) > 5"
chain "eq brightness +0.1" "lifted by about 25 codes" "$FF -i card.y4m -vf eq=brightness=0.1 $Y4M" "" 0 \
  ".levels.verdict != \"ok\" and .levels.black > 30"
chain "eq gamma 1.4" "curve bent, ends kept" "$FF -i card.y4m -vf eq=gamma=1.4 $Y4M" "" 0 \
  ".levels.nonlinear == true"
chain "noise 10 temporal" "noise of about 31 dB" "$FF -i card.y4m -vf noise=alls=10:allf=t $Y4M" "--min-snr 40" 1 \
  "(.noise.snrDb - 31.5 | fabs) < 2.5"
chain "chromashift 3 px" "chroma 3 px right of luma" \
  "$FF -i card.y4m -vf chromashift=cbh=3:crh=3 $Y4M" "--max-chroma-delay 0.5" 1 \
  "((.colour.chromaDelayPx | fabs) - 3 | fabs) < 0.4"

echo
printf 'score over %d chains: right %d, wrong %d, misleading %d, missed %d\n' "$total" \
  "${score[right]}" "${score[wrong]}" "${score[misleading]}" "${score[missed]}"
