#!/usr/bin/env bash
# What the window costs while the colours cycle, beside the terminal player
# measured the same way: the CPU share of one core taken by drip (and by the
# X server it draws through), and drip's memory (resident now and at most),
# sampled from /proc over a stretch of the cycling. The window runs on a
# virtual display (Xvfb, 1600x1000, so at scale 2), with SDL's default
# renderer (OpenGL, here in software through Mesa) and with its own
# software renderer; --gentle too. bench_web prints the web page's figures.
#
# bench_window DRIP [SECONDS]
set -uo pipefail
drip=$1 seconds=${2:-5}
for tool in Xvfb script; do
  command -v "$tool" >/dev/null || { echo "bench_window: $tool is missing"; exit 77; }
done

work=$(mktemp -d /tmp/drip-bench-window-XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
pids+=($xvfb)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "bench_window: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
memory() { awk '/^VmRSS|^VmHWM/ { printf "%s %.1f MiB  ", $1, $2 / 1024 }' "/proc/$1/status"; }

# measure NAME PID: the CPU of PID and of the X server over `seconds`, and PID's memory.
measure() {
  local name=$1 pid=$2
  local start end xstart xend t0 t1
  start=$(cpu_ticks "$pid") xstart=$(cpu_ticks "$xvfb") t0=$(date +%s%N)
  sleep "$seconds"
  end=$(cpu_ticks "$pid") xend=$(cpu_ticks "$xvfb") t1=$(date +%s%N)
  awk -v n="$name" -v c=$((end - start)) -v x=$((xend - xstart)) -v t=$((t1 - t0)) -v hz="$ticks" -v m="$(memory "$pid")" \
    'BEGIN { w = t / 1e9; printf "%-34s drip %5.1f %% of a core, X server %5.1f %%;  %s\n", n, c / hz / w * 100, x / hz / w * 100, m }'
}

# The drip process a command started, once it runs the show.
drip_of() {
  local p
  for _ in $(seq 100); do
    p=$(pgrep -n -f -x -- "$drip $*") && { echo "$p"; return; }
    sleep 0.05
  done
}

# window LABEL ENV... -- ARGS...: the window, measured from 6 s in (the cycling).
window() {
  local label=$1
  shift
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  env "${env[@]}" "$drip" --window "$@" >/dev/null 2>&1 &
  local pid=$!
  pids+=($pid)
  sleep 6
  measure "$label" "$pid"
  kill "$pid"
  wait "$pid" 2>/dev/null
}

echo "drip while the colours cycle, over $seconds s (from 6 s into the show):"
window "window, OpenGL (Mesa in software)" -- --key-after 60
window "window, SDL's software renderer" SDL_RENDER_DRIVER=software -- --key-after 60
window "window, --gentle" -- --gentle --key-after 60
window "window, --aspect 4:3" -- --aspect 4:3 --key-after 60
# Once the show is over only the cursor's blink is drawn.
window "window, the last screen after it" -- --key-after 0

# The terminal player in a pseudo-terminal of 100x30 whose output goes
# nowhere, its keyboard a pipe that stays open and silent.
mkfifo "$work/keys"
script -qfec "stty cols 100 rows 30; exec '$drip' --screensaver --key-after 60" /dev/null <"$work/keys" >/dev/null 2>&1 &
pids+=($!)
exec 4>"$work/keys"
player=$(drip_of --screensaver --key-after 60)
sleep 6
[ -n "$player" ] && measure "terminal player (palette mode)" "$player"
kill "$player" 2>/dev/null
exec 4>&-
