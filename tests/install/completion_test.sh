#!/usr/bin/env bash
# The bash completion, sourced in bash after bash-completion and asked for the
# completions of command lines: every option of `drip --help`, the colour modes,
# file names where an option takes a file.
# Usage: completion_test.sh DRIP COMPLETION_FILE
set -uo pipefail
export LC_ALL=C
drip=$1 completion=$(realpath "$2")
source "$(dirname "$0")/help_options.sh"

bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
  echo "bash-completion is not installed (scripts/install-deps --tests installs it); skipping" >&2
  exit 77
fi
source "$bash_completion"
source "$completion"
function=$(complete -p drip 2>/dev/null | sed -n 's/.*-F \([^ ]*\) drip$/\1/p')
if [ -z "$function" ]; then
  echo "FAIL: the completion file registers no function for drip" >&2
  exit 1
fi

# Prints, sorted and on one line, what completing LINE (the cursor at its end)
# offers. The line is split into words as readline splits it for completion: at
# blanks, with "=" a word of its own.
completions() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *[\ =] ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" drip "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local line=$1 want=$2 got
  got=$(completions "$line")
  [ "$got" = "$want" ] || fail "completing \"$line\": got \"$got\", want \"$want\""
}

# Every option of the help is offered: those for the terminal without
# --window, --record or --check-flashes on the line, the window's, the
# recorder's or the analyser's with it; nothing else is.
help=$("$drip" --help)
want=$(help_option_names <<<"$help" | tr '\n' ' ' | sed 's/ $//')
[ -n "$want" ] || fail "could not read the options from drip --help"
got=$( (completions "drip -"; echo; completions "drip --record x.gif -"; echo; completions "drip --check-flashes x.webm -"; echo; completions "drip --window -") | tr ' ' '\n' | sed '/^$/d' | sort -u |
  tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$want" ] || fail "the options offered are \"$got\", drip --help has \"$want\""

# Values and file names, in a folder of known files.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir art
touch notes.txt show.gif end.png font.psf font.psfu.gz
# Every file ending the help names (".gif", ".png", ...) is one --record takes.
endings=$(grep -Eo ' \.[a-z0-9]{2,4}\b' <<<"$help" | tr -d ' .' | sort -u)
for ending in $endings; do touch "out.$ending"; done
everything=$(ls -A | sort | tr '\n' ' ')
recordable=$(printf '%s\n' art $(for e in $endings; do echo "out.$e"; done) end.png show.gif | sort -u | tr '\n' ' ')

while IFS='|' read -r line want; do
  expect "$line" "$want"
done <<EOF_CASES
drip --colour |256 auto palette truecolor
drip --colour=|256 auto palette truecolor
drip --colour=pa|palette
drip --color t|truecolor
drip --screen |${everything% }
drip --screen=no|notes.txt
drip --font |art font.psf font.psfu.gz
drip --record |${recordable% }
drip --record sh|show.gif
drip --record x.gif --seed |
drip --record x.gif --fps=|
drip --he|--help
drip --record x.gif --fo|--font --force
drip --fo|
drip --record x.gif --co|
drip --record x.gif --seed 3 --s|--screen
drip --screen a --version --s|--screensaver
drip --record=x.gif --fo|--font --force
drip --record x.gif --seed=3 --s|--screen
drip -|--check-flashes --colour --gentle --help --record --screen --screensaver --version --window -h
drip --window --aspect |4:3 square
drip --window --r|--root
drip --window --co|
drip --window --ch|
drip --root|
drip --screensaver --window --r|--root
drip --window --screensaver --co|
drip --screensaver --se|--seed
drip --screensaver --k|--key-after
drip --screensaver --f|
drip --screensaver --ge|--gentle
drip --record x.gif --ge|--gentle
drip --check-flashes x.webm -|--help --verbose --version -h
drip --check-flashes=x.webm --v|--verbose --version
drip --check-flashes |${everything% }
drip --record x.gif --ch|
drip --check-flashes x.webm --ge|
EOF_CASES

[ "$failures" -eq 0 ] || exit 1
echo "completion: every option of drip --help, values and file names"
