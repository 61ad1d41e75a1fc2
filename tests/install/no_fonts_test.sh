#!/usr/bin/env bash
# The packaged program on a system without console fonts: --record stops with
# an error that names the package to install, and writes nothing. The fonts are
# hidden in a mount namespace of the test's own, so the machine keeps them.
# Usage: no_fonts_test.sh PACKAGE_DIR
set -uo pipefail
shopt -s nullglob
debs=("$1"/*.deb)
if ! command -v dpkg-deb >/dev/null || ! command -v unshare >/dev/null; then
  echo "dpkg-deb or unshare is not installed; skipping" >&2
  exit 77
fi
if ! unshare --mount true 2>/dev/null; then
  echo "no mount namespace allowed here (unshare --mount needs the right to mount); skipping" >&2
  exit 77
fi
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: want one package in $1, found ${#debs[@]}" >&2
  exit 1
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "${debs[0]}" "$root"
mkdir "$root/run"
cd "$root/run" || exit 1

# An empty folder mounted over each place the fonts are looked for.
hide='for dir in /usr/share/consolefonts /usr/share/kbd/consolefonts; do
        [ ! -d "$dir" ] || mount -t tmpfs none "$dir" || exit 99
      done
      ../usr/bin/drip --record end.png'
out=$(unshare --mount sh -c "$hide" 2>&1)
code=$?
if [ "$code" -eq 99 ]; then
  echo "cannot mount in the namespace here; skipping" >&2
  exit 77
fi
status=0
[ "$code" -eq 2 ] || { echo "FAIL: drip --record without fonts exited $code, want 2" >&2; status=1; }
[[ $out == "drip: "*console-setup-linux* && $out != *$'\n'* ]] ||
  { echo "FAIL: want a one-line error naming console-setup-linux, got: $out" >&2; status=1; }
[ -z "$(ls -A)" ] || { echo "FAIL: it left files: $(ls -A)" >&2; status=1; }
[ "$status" -eq 0 ] && echo "without console fonts: $out"
exit $status
