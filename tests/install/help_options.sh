# Sourced by the tests that hold other files to `drip --help`.

# Prints one line per option entry of the help read on stdin: the entry's option
# names (space-separated), a tab, and its description on one line. An entry
# starts at an indented line whose first word begins with "-"; the description
# follows the first gap of two or more spaces and goes on over the more deeply
# indented lines after it.
help_entries() {
  awk '
    function flush() { if (names != "") print names "\t" desc; names = ""; desc = "" }
    /^ +-/ {
      flush()
      line = $0
      sub(/^ +/, "", line)
      gap = match(line, /  +/)
      syntax = gap ? substr(line, 1, gap - 1) : line
      desc = gap ? substr(line, gap + RLENGTH) : ""
      n = split(syntax, words, /[ ,=]+/)
      for (i = 1; i <= n; i++)
        if (words[i] ~ /^-/) names = names (names == "" ? "" : " ") words[i]
      next
    }
    /^ +[^ ]/ && names != "" {
      line = $0
      sub(/^ +/, "", line)
      desc = desc (desc == "" ? "" : " ") line
      next
    }
    { flush() }
    END { flush() }
  '
}

# Every option name of the help on stdin, one a line.
help_option_names() {
  help_entries | cut -f1 | tr ' ' '\n' | sort -u
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
failures=0
