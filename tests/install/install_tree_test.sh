#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: what goes where, the program run
# from a folder outside the trees, the manual page read by man, the completion
# found where bash-completion looks, and the README and licence beside them.
# Usage: install_tree_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(realpath "$1") source_dir=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
source "$here/help_options.sh"
source "$here/installed_docs.sh"
source "$here/keep_manifest.sh"
keep_manifest "$build"
scratch=$(mktemp -d)
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install failed" >&2; exit 1; }

for file in bin/drip share/man/man1/drip.1 share/bash-completion/completions/drip share/drip/DRIP.COM \
  share/doc/drip/README.md share/doc/drip/LICENSE; do
  [ -f "$prefix/$file" ] || fail "nothing installed at $file"
done
[ -x "$prefix/bin/drip" ] || fail "bin/drip is not executable"
[ ! -x "$prefix/share/drip/DRIP.COM" ] || fail "share/drip/DRIP.COM is executable on this system"
while read -r file; do
  case ${file#"$prefix"/} in
    bin/drip | share/man/man1/drip.1 | share/bash-completion/completions/drip) ;;
    share/drip/* | share/doc/drip/* | lib/drip/drip-video.so | lib/*/drip/drip-video.so) ;;
    lib/drip/drip-window.so | lib/*/drip/drip-window.so | share/xscreensaver/config/drip.xml) ;;
    *) fail "installed ${file#"$prefix"/}, which is nowhere drip installs to" ;;
  esac
done < <(find "$prefix" -type f)
grep -q "^\.I $prefix/share/drip/DRIP\.COM\$" "$prefix/share/man/man1/drip.1" ||
  fail "the installed manual does not name $prefix/share/drip/DRIP.COM"

check_installed_readme "$prefix/share/doc/drip" "the installed tree"
cmp -s "$source_dir/LICENSE" "$prefix/share/doc/drip/LICENSE" ||
  fail "share/doc/drip/LICENSE is not the source's LICENSE"

mkdir "$scratch/run" && cd "$scratch/run" || exit 1
got=$("$prefix/bin/drip" --version) || fail "the installed drip --version failed"
[[ $got == "drip "* ]] || fail "the installed drip --version says \"$got\""
"$prefix/bin/drip" --record end.png --seed 3 || fail "the installed drip --record end.png failed"
[ -s end.png ] || fail "the installed drip recorded nothing"
# A video loads the encoders' module from drip's library folder.
"$prefix/bin/drip" --record show.webm --seed 3 --key-after 0 || fail "the installed drip --record show.webm failed"
[ -s show.webm ] || fail "the installed drip recorded no video"
# The window's module loads from there too: without a display it says so.
if [ -n "$(find "$prefix" -name drip-window.so)" ]; then
  [ -f "$prefix/share/xscreensaver/config/drip.xml" ] || fail "the window's xscreensaver description is not installed"
  got=$(DISPLAY= "$prefix/bin/drip" --window --root 2>&1)
  [ "$got" = 'drip: --window needs a display: DISPLAY (or WAYLAND_DISPLAY) is not set' ] ||
    fail "the installed drip --window --root without a display says \"$got\""
fi

if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/drip.1" 2>&1 | sed 's/.\x08//g')
  grep -q '^NAME' <<<"$page" && grep -q -- '--record FILE' <<<"$page" ||
    fail "man -l does not show the installed page: $page"
  # Its COPYRIGHT section: the licence's holder and name.
  copyright=$(awk '/^[A-Z]/ { inside = ($0 == "COPYRIGHT"); next } inside' <<<"$page" | tr -s ' \n' '  ')
  [[ $copyright == *"$(licence_holder "$source_dir/LICENSE")"* && $copyright == *"MIT licence"* ]] ||
    fail "the installed manual's COPYRIGHT does not name $(licence_holder "$source_dir/LICENSE") and the MIT licence: $copyright"
fi

bash_completion=/usr/share/bash-completion/bash_completion
if [ -r "$bash_completion" ]; then
  found=$(XDG_DATA_DIRS=$prefix/share bash --norc --noprofile -c \
    "source $bash_completion; __load_completion drip; complete -p drip" 2>&1)
  [[ $found == *" drip" ]] || fail "bash-completion does not find the installed completion: $found"
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed into a scratch prefix: $(find "$prefix" -type f | wc -l) files"
