#!/usr/bin/env bash
# The gentle show passes drip --check-flashes: recordings of the whole show,
# as videos with a frame for every retrace, for 20 seeds and 2, 5 and 60
# seconds of colour cycling; the show itself, recorded the same way, fails.
# Prints the worst second found for each length.
# Usage: gentle_flashes_test.sh DRIP [JOBS]
set -uo pipefail
drip=$1 jobs=${2:-4}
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
export -f check
export drip work

results=$(for seconds in 2 5 60; do for seed in $(seq 1 20); do echo "$seed $seconds --gentle"; done; done |
          xargs -P "$jobs" -L 1 bash -c 'check "$@"' _)
failures=0
for seconds in 2 5 60; do
  runs=$(awk -v s="$seconds" '$1 == s' <<<"$results")
  count=$(wc -l <<<"$runs")
  bad=$(awk '$3 != 0' <<<"$runs")
  general=$(awk 'BEGIN { m = 0 } $4 > m { m = $4 } END { print m }' <<<"$runs")
  red=$(awk 'BEGIN { m = 0 } $5 > m { m = $5 } END { print m }' <<<"$runs")
  echo "gentle, $seconds s of cycling, $count seeds: worst second $general general and $red red flashes"
  if [ "$count" -ne 20 ] || [ -n "$bad" ]; then
    echo "FAIL: gentle recordings that do not pass (seconds seed exit general red):" >&2
    echo "$bad" >&2
    failures=$((failures + 1))
  fi
done

# The measure can fail: the show itself, seed 1, 5 s of cycling.
read -r _ _ code general red <<<"$(check 1 5)"
echo "the show itself, 5 s of cycling, seed 1: worst second $general general and $red red flashes"
if [ "$code" -ne 1 ] || [ "$general" -le 3 ]; then
  echo "FAIL: the flashing show passed the check (exit $code, $general general flashes)" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
