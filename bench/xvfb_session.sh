# The benchmarks' X screen, sourced by the scripts that run a window under Xvfb.
#
# Sets $work to a scratch folder; `start_xvfb WIDTHxHEIGHT` then starts Xvfb
# on a free display (it writes the number it took to a file) with a black
# root, and exports DISPLAY naming it. When the script exits, the process in
# $program_pid (if a script sets one), Xvfb and the folder go.
work="$(mktemp -d)"
xvfb_pid=""
program_pid=""

xvfb_cleanup() {
  if [[ -n "$program_pid" ]]; then kill "$program_pid" 2>/dev/null || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap xvfb_cleanup EXIT

start_xvfb() {
  Xvfb -displayfd 3 -br -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 3>"$work/display" &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$work/display")"
}
