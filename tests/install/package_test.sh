#!/usr/bin/env bash
# The Debian package made by package_build.sh: its name and control fields, and
# its files unpacked (never installed) into a scratch root, where the program
# runs from outside the source and build trees; its README, copyright file and
# changelog, and the README's name of the package file.
# Usage: package_test.sh PACKAGE_DIR SOURCE_DIR BUILD_DIR
set -uo pipefail
packages=$1 source_dir=$(realpath "$2") build_dir=$(realpath "$3")
source "$(dirname "$0")/help_options.sh"
source "$(dirname "$0")/installed_docs.sh"
if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb is not installed; skipping" >&2
  exit 77
fi
shopt -s nullglob
debs=("$packages"/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: want one package in $packages, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version) arch=$(field Architecture)
[ "$(basename "$deb")" = "drip_${version}_${arch}.deb" ] || fail "the package is named $(basename "$deb")"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "Architecture is $arch"
[ "$(field Package)" = drip ] || fail "Package is $(field Package)"
for name in Section Priority Maintainer Description; do
  [ -n "$(field "$name")" ] || fail "the package has no $name field"
done
# Depends: the console fonts, and what dpkg-shlibdeps found the program links.
depends=$(field Depends)
for needed in console-setup-linux libc6 libpng16-16 libgif7 zlib1g libstdc++6; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
    fail "Depends lacks $needed: $depends"
done

# The window's module, where the build made one, brings SDL2, and the package suggests xscreensaver.
if dpkg-deb -c "$deb" | grep -q '/drip-window\.so$'; then
  [[ ", $depends," == *", libsdl2-2.0-0 "* ]] || fail "Depends lacks libsdl2-2.0-0: $depends"
  [ "$(field Suggests)" = xscreensaver ] || fail "Suggests is \"$(field Suggests)\", not xscreensaver"
  dpkg-deb -c "$deb" | grep -q '/usr/share/xscreensaver/config/drip\.xml$' ||
    fail "the package has no xscreensaver description"
fi

# Data and documentation are read-only for all but root, as Debian wants,
# whatever the permissions of the checkout they come from.
while read -r perms path; do
  fail "the package has $path with permissions $perms, not -rw-r--r--"
done < <(dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/share\// && $1 !~ /^d/ && $1 != "-rw-r--r--" { print $1, $6 }')

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
cd "$root" || exit 1

# What goes where.
for file in usr/bin/drip usr/share/man/man1/drip.1.gz usr/share/bash-completion/completions/drip \
  usr/share/drip/DRIP.COM usr/share/doc/drip/README.md usr/share/doc/drip/copyright \
  usr/share/doc/drip/changelog.gz; do
  [ -f "$file" ] || fail "the package has no $file"
done
while read -r file; do
  case $file in
    usr/bin/drip | usr/share/man/man1/drip.1.gz | usr/share/bash-completion/completions/drip) ;;
    usr/share/drip/* | usr/share/doc/drip/* | usr/lib/drip/drip-video.so | usr/lib/*/drip/drip-video.so) ;;
    usr/lib/drip/drip-window.so | usr/lib/*/drip/drip-window.so | usr/share/xscreensaver/config/drip.xml) ;;
    *) fail "the package holds $file, which is nowhere drip installs to" ;;
  esac
done < <(find usr -type f | sort)
while read -r file; do
  fail "$file names the source or build folder"
done < <(grep -rlF -e "$source_dir" -e "$build_dir" .)

# The packaged page names the packaged paths.
zcat usr/share/man/man1/drip.1.gz | grep -q '^\.I /usr/share/drip/DRIP\.COM$' ||
  fail "the packaged manual does not name /usr/share/drip/DRIP.COM"

# The documentation: the README as installed, the licence in the copyright file
# (machine-readable, the whole of LICENSE's text) and not in a file of its own,
# and a changelog whose newest entry is this version.
doc=usr/share/doc/drip
check_installed_readme "$doc" "the package"
[ ! -e "$doc/LICENSE" ] || fail "the package has $doc/LICENSE; Debian keeps the licence in $doc/copyright"
copyright=$doc/copyright
[ "$(head -n1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "$copyright is not in the machine-readable format: $(head -n1 "$copyright")"
# The stanza for every file, up to the next blank line.
files_stanza=$(sed -n '/^Files: \*$/,/^$/p' "$copyright")
[ -n "$files_stanza" ] || fail "$copyright has no Files: * stanza"
holder=$(licence_holder "$source_dir/LICENSE")
grep -qxF "Copyright: $holder" <<<"$files_stanza" || fail "$copyright does not give Files: * to $holder"
grep -qx 'License: Expat' <<<"$files_stanza" || fail "$copyright does not put Files: * under License: Expat"
# The licence's text follows its name, a space before each line and " ." for a blank one.
[ "$(sed -n '/^License: Expat$/,/^$/{/^ /p}' <<<"$files_stanza" | sed 's/^ //; s/^\.$//')" = \
  "$(licence_permission "$source_dir/LICENSE")" ] || fail "the Expat text of $copyright is not that of LICENSE"
if command -v dpkg-parsechangelog >/dev/null; then
  zcat "$doc/changelog.gz" >"$root/changelog"
  newest=$(dpkg-parsechangelog -l "$root/changelog" -S Version 2>&1)
  [ "$newest" = "$version" ] || fail "the newest entry of the changelog is $newest, the package is $version"
fi
# The commands in the source's README make the package the build makes.
named=$(grep -o 'drip_[^ ]*\.deb' "$source_dir/README.md" | sort -u)
[ -n "$named" ] || fail "README.md names no package file"
for name in $named; do
  [ "$name" = "drip_${version}_amd64.deb" ] || fail "README.md names $name; the build makes drip_${version}_amd64.deb"
done

# The program runs from the unpacked root, in a folder of its own.
mkdir run && cd run || exit 1
got=$(../usr/bin/drip --version 2>&1) || fail "usr/bin/drip --version failed: $got"
[ "$got" = "drip $version" ] || fail "usr/bin/drip --version says \"$got\", the package is $version"
out=$(../usr/bin/drip --record end.png --seed 7 2>&1) || fail "usr/bin/drip --record end.png failed: $out"
[ "$(head -c 8 end.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "end.png is not a PNG"
# A video loads the encoders' module from the package's own library folder.
out=$(../usr/bin/drip --record show.webm --seed 7 --key-after 0 2>&1) ||
  fail "usr/bin/drip --record show.webm failed: $out"
[ "$(head -c 4 show.webm | od -An -tx1 | tr -d ' \n')" = 1a45dfa3 ] || fail "show.webm is not a WebM file"
[ "$(find . -type f | sort | tr '\n' ' ')" = "./end.png ./show.webm " ] ||
  fail "the recordings left files behind: $(find . -type f)"

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb") ($(stat -c %s "$deb") bytes): Depends: $depends"
