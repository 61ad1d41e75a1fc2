#!/usr/bin/env bash
# The one warning about the show's flashing, as host/flash_warning.h holds it,
# word for word in drip --help, the manual page, both READMEs, the web page
# (where it was built) and the Debian package's description.
# Usage: warning_test.sh DRIP MAN_PAGE SOURCE_DIR PACKAGE_DIR [PAGE_DIR]
set -uo pipefail
drip=$1 man_page=$2 source_dir=$3 packages=$4 page_dir=${5:-}
source "$(dirname "$0")/help_options.sh"

# Text on one line: markdown's bold and roff's escapes gone, runs of white space one space.
flat() { sed 's/\*\*//g; s/\\-/-/g; s/\\&//g' | tr -s ' \n\t' ' '; }

warning=$(sed -n 's/^constexpr char FlashWarning\[\] = "\(.*\)";$/\1/p' "$source_dir/host/flash_warning.h")
[ -n "$warning" ] || { echo "FAIL: no warning in host/flash_warning.h" >&2; exit 1; }
case $warning in *"70 times a second"*"photosensitive epilepsy"*) ;; *) fail "the warning lacks its figure or names no epilepsy: $warning" ;; esac

says() {  # says WHERE: the flattened text on stdin holds the warning
  local text
  text=$(flat)
  [[ $text == *"$warning"* ]] || fail "$1 does not say the warning word for word"
}
"$drip" --help | says "drip --help"
says "the manual page" < "$man_page"
says README.md < "$source_dir/README.md"
says "the installed README" < "$source_dir/dist/README.installed.md"
if [ -n "$page_dir" ]; then
  says "the web page" < "$page_dir/index.html"
fi
if command -v dpkg-deb >/dev/null; then
  shopt -s nullglob
  debs=("$packages"/*.deb)
  [ ${#debs[@]} -eq 1 ] || fail "want one package in $packages, found ${#debs[@]}"
  [ ${#debs[@]} -eq 1 ] && dpkg-deb -f "${debs[0]}" Description | says "the Debian description"
fi
[ "$failures" -eq 0 ] || exit 1
echo "the warning: the same words in the help, the manual, the READMEs, the page and the package"
