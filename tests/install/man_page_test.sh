#!/usr/bin/env bash
# The manual page: clean for groff and mandoc's checkers, and its OPTIONS section
# holding every option of `drip --help` in the same words, and no other.
# Usage: man_page_test.sh DRIP MAN_PAGE
set -euo pipefail
export LC_ALL=C
drip=$1 page=$2
source "$(dirname "$0")/help_options.sh"

if ! command -v mandoc >/dev/null; then
  echo "mandoc is not installed (scripts/install-deps --tests installs it); skipping" >&2
  exit 77
fi

if command -v groff >/dev/null; then
  out=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed"
  [ -z "$out" ] || fail "groff warns: $out"
fi
out=$(mandoc -Tlint -W style "$page" 2>&1) || true
[ -z "$out" ] || fail "mandoc -Tlint warns: $out"

# The page as a reader sees it, lines long enough not to wrap, bold and
# underline overstrikes removed; then only its OPTIONS section.
options_section=$(mandoc -Tascii -O width=400 "$page" | sed 's/.\x08//g' |
  awk '/^[A-Z]/ { inside = ($0 == "OPTIONS") ; next } inside')
[ -n "$options_section" ] || fail "the page has no OPTIONS section"
flat=$(tr -s ' \n' '  ' <<<"$options_section")

# The option names each entry of the manual starts with: "--help, -h" or
# "--seed N" up to the first word that is neither an option nor a value's name
# (a description can start on the same line).
man_names=$(grep -E -- '^ +-' <<<"$options_section" | awk '{
    for (i = 1; i <= NF; i++) {
      word = $i
      sub(/,$/, "", word)
      if (word ~ /^-/) print word
      else if (word !~ /^[A-Z]+$/) break
    }
  }' | sort -u)

help=$("$drip" --help)
entries=$(help_entries <<<"$help")
[ "$(wc -l <<<"$entries")" -ge 3 ] || fail "could not read the options from drip --help: $help"

while IFS=$'\t' read -r names desc; do
  for name in $names; do
    grep -qxF -- "$name" <<<"$man_names" || fail "$name is in drip --help but not an entry of the manual's OPTIONS"
  done
  [[ $flat == *"$(tr -s ' ' <<<"$desc")"* ]] ||
    fail "the manual does not describe ${names%% *} in the help's words: \"$desc\""
done <<<"$entries"

# Entries of the manual that --help does not have.
help_names=$(help_option_names <<<"$help")
while read -r name; do
  grep -qxF -- "$name" <<<"$help_names" || fail "the manual's OPTIONS has $name, drip --help does not"
done <<<"$man_names"

[ "$failures" -eq 0 ] || exit 1
echo "manual page: $(wc -l <<<"$entries") option entries match drip --help"
