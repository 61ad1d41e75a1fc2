# Sourced by the tests that install (after help_options.sh, for fail): the
# README installed in drip's documentation folder, and the licence.

# The README in DOC_DIR, as installed: every relative link and picture in it
# names a file that is there, it shows the pictures, it keeps the flashing
# warning, and it gives no command of the source or build tree.
# Usage: check_installed_readme DOC_DIR WHERE (WHERE names the install in messages)
check_installed_readme() {
  local dir=$1 where=$2 readme=$1/README.md target pictures=0
  [ -f "$readme" ] || { fail "$where has no README.md"; return; }
  # Markdown links and pictures: ](target) or ](target "title").
  while read -r target; do
    target=${target%% *}
    case $target in
      '' | '#'* | *://* | mailto:*) continue ;;
    esac
    target=${target%%#*}
    [ -f "$dir/$target" ] || fail "the README of $where links $target, which is not installed beside it"
    case $target in *.gif | *.png) pictures=$((pictures + 1)) ;; esac
  done < <(grep -o '\]([^)]*)' "$readme" | sed 's/^](//; s/)$//')
  [ "$pictures" -ge 2 ] || fail "the README of $where shows $pictures pictures, not the animation and the still"
  grep -q 'seizures' "$readme" || fail "the README of $where has lost the warning about flashing and seizures"
  # The animation shown is the gentle one; a flashing one is at most linked,
  # so that it plays only when opened, never shown inline.
  ! grep -q '!\[[^]]*\]([^)]*flashing[^)]*\.gif' "$readme" || fail "the README of $where shows the flashing animation inline"
  grep -q '!\[[^]]*gentl[^]]*\](drip\.gif)' "$readme" || fail "the README of $where does not show the gentle animation"
  while read -r line; do
    fail "the README of $where gives a command of the source tree: $line"
  done < <(grep -n -e 'build/' -e '\bcmake\b' -e 'install-deps' "$readme")
}

# The licence's text after its title and copyright line, as LICENSE has it.
# Usage: licence_permission LICENSE_FILE
licence_permission() {
  sed '1,/^Copyright /d' "$1" | sed '/./,$!d'
}

# The holder of the licence's copyright line ("2026 the drip developers").
# Usage: licence_holder LICENSE_FILE
licence_holder() {
  sed -n 's/^Copyright (c) //p' "$1"
}
