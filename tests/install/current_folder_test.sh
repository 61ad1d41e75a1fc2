#!/usr/bin/env bash
# The built and the installed drip load no library from the folder they are
# run in: that folder holds a library of every name drip and its video module
# need, each one that leaves a mark when loaded, or one that is no library at
# all, and drip still plays its part (a still and a video) with the system's.
# Usage: current_folder_test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
source "$here/help_options.sh"
source "$here/keep_manifest.sh"
command -v cc >/dev/null || { echo "SKIP: no C compiler to make the fake libraries" >&2; exit 77; }
command -v readelf >/dev/null || { echo "SKIP: readelf is not installed" >&2; exit 77; }
keep_manifest "$build"
scratch=$(mktemp -d)
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install failed" >&2; exit 1; }
module=$(find "$prefix" -name drip-video.so)

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
names=$(needed "$build/drip"; needed "$build/drip-video.so")
grep -qx 'libgif.so.7' <<<"$names" || fail "drip does not link libgif.so.7 (it needs: $(echo $names))"

# A library whose constructor writes a mark into the folder it is loaded from.
cat >"$scratch/fake.c" <<'EOF'
#include <stdio.h>
__attribute__((constructor)) static void Mark(void) {
  FILE* f = fopen("loaded-from-here", "w");
  if (f) fclose(f);
}
EOF
cc -shared -fPIC -o "$scratch/fake.so" "$scratch/fake.c" || { echo "FAIL: cannot build the fake library" >&2; exit 1; }

try() {  # try KIND LABEL PROGRAM
  local kind=$1 label=$2 program=$3 folder
  folder=$(mktemp -d "$scratch/run.XXXXXX")
  for name in $names; do
    if [ "$kind" = marking ]; then cp "$scratch/fake.so" "$folder/$name"; else echo 'not a library' >"$folder/$name"; fi
  done
  (cd "$folder" && "$program" --record still.png --seed 3 2>"$folder/errors") ||
    fail "$label drip --record still.png failed beside $kind libraries: $(head -n 2 "$folder/errors")"
  (cd "$folder" && "$program" --record show.webm --seed 3 --key-after 0 2>"$folder/errors") ||
    fail "$label drip --record show.webm failed beside $kind libraries: $(head -n 2 "$folder/errors")"
  [ -s "$folder/still.png" ] && [ -s "$folder/show.webm" ] || fail "$label drip recorded nothing beside $kind libraries"
  [ ! -e "$folder/loaded-from-here" ] || fail "$label drip loaded a library from the folder it runs in"
}

failures=0
for kind in marking broken; do
  try "$kind" built "$build/drip"
  try "$kind" installed "$prefix/bin/drip"
done
for file in "$build/drip" "$build/drip-video.so" "$prefix/bin/drip" "$module"; do
  path=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [[ -z $path || ! ":$path:" =~ :: ]] || fail "${file#"$scratch"/}'s run path has an empty entry: $path"
done
[ "$failures" -eq 0 ] || exit 1
echo "PASS: neither drip loads a library from the folder it runs in"
