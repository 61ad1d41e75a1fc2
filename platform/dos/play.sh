#!/bin/sh
# Runs DRIP.COM in a DOSBox window; the window stays at the DOS prompt afterwards
# so the ending can be seen. Type "exit" there (or close the window) to leave.
set -eu
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: play.sh DRIP.COM" >&2
  exit 2
fi
if ! command -v dosbox >/dev/null 2>&1; then
  echo "play.sh: dosbox is not installed" >&2
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM
cp "$1" "$dir/DRIP.COM"
cat > "$dir/dosbox.conf" <<'CONF'
[cpu]
cycles=max
[mixer]
nosound=true
CONF
# A directory listing gives the melt some text to work on.
dosbox -conf "$dir/dosbox.conf" -c "mount c \"$dir\"" -c "c:" -c "dir" -c "DRIP.COM"
