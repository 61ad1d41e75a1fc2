#!/usr/bin/env bash
# The gentle show passes drip --check-flashes as a real video: a recording of
# the whole show as an MP4, with a frame for every retrace, seed 1 and 5
# seconds of colour cycling; the show itself, recorded the same way, fails.
# The other seeds and lengths go to the flash counter in-process
# (gentle_flashes_test.cpp). Prints the worst second found for each.
# Usage: gentle_flashes_test.sh DRIP
set -uo pipefail
drip=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check SEED SECONDS [--gentle]: one recording checked; prints "SECONDS SEED EXIT GENERAL RED".
check() {
  local seed=$1 seconds=$2 style=${3:-} video="$work/$1-$2${3:+-gentle}.mp4" report code
  "$drip" --record "$video" $style --seed "$seed" --key-after "$seconds" || { echo "$seconds $seed record-failed - -"; return; }
  report=$("$drip" --check-flashes "$video")
  code=$?
  rm -f "$video"
  worst() { sed -n "s/^$1 flashes: \([0-9]*\) in the worst second.*/\1/p; s/^$1 flashes: none.*/0/p" <<<"$report"; }
  echo "$seconds $seed $code $(worst general) $(worst red)"
}

failures=0
check 1 5 --gentle >"$work/gentle" &
check 1 5 >"$work/flashing"
wait
read -r _ _ code general red <"$work/gentle"
echo "gentle, 5 s of cycling, seed 1: worst second $general general and $red red flashes"
if [ "$code" != 0 ]; then
  echo "FAIL: the gentle recording does not pass (exit $code, $general general and $red red flashes)" >&2
  failures=$((failures + 1))
fi

# The measure can fail: the show itself, seed 1, 5 s of cycling.
read -r _ _ code general red <"$work/flashing"
echo "the show itself, 5 s of cycling, seed 1: worst second $general general and $red red flashes"
if [ "$code" != 1 ] || [ "$general" -le 3 ]; then
  echo "FAIL: the flashing show passed the check (exit $code, $general general flashes)" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
