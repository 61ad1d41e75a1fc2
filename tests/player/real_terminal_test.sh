#!/usr/bin/env bash
# The show in a real terminal under Xvfb, as a user meets it: bash runs in the
# terminal, the command and at once a line for the shell after it are typed,
# queued before drip starts; the colours must cycle and the border strobe
# until a key typed during the show ends it; then the shell must run the line
# typed ahead exactly, with nothing stray on its command line, and the
# terminal's palette and default background (asked through the terminal, and
# seen on a screenshot) and `stty -a` must be as they were before.
# `screen` is GNU screen inside xterm.
#
# With `interrupt` the show is ended by Ctrl-C while the colours cycle instead,
# which must leave the window in its default colours;
# with `shrink` the window is made too small while they cycle, which pauses
# the show, then large again, and a key ends it.
#
# real_terminal_test.sh TERMINAL DRIP PROBE OUTPUT_DIR [interrupt|shrink]
# Exits 77 (skipped) with the reason on stdout where something is missing.
set -uo pipefail
# Each job in a process group of its own, so that the clean-up ends it whole.
set -m
terminal=$1 drip=$2 probe=$3 out=$4 scenario=${5:-}

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; failed=1; }

declare -A binary=([xterm]=xterm [urxvt]=urxvt [konsole]=konsole [st]=st [mlterm]=mlterm
                   [xfce4-terminal]=xfce4-terminal [kitty]=kitty [alacritty]=alacritty [sakura]=sakura
                   [screen]=screen [zutty]=zutty [tilix]=tilix [gnome-terminal]=gnome-terminal
                   [qterminal]=qterminal)
[ -n "${binary[$terminal]:-}" ] || { echo "unknown terminal $terminal"; exit 2; }
needs=(Xvfb xdotool import "${binary[$terminal]}")
[ "$terminal" = screen ] && needs+=(xterm)
case $terminal in tilix | gnome-terminal) needs+=(dbus-run-session) ;; esac
for tool in "${needs[@]}"; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps --tests installs it)"
done

rm -rf "$out" && mkdir -p "$out"
work=$(mktemp -d /tmp/drip-real-XXXXXX)
pids=()
cleanup() {
  # Each job's whole group goes, servers it started too.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -- "-${pids[i]}" 2>/dev/null || kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, its number chosen by the server. With several
# servers starting at once, now and then the number told takes no client: then
# another server is started.
for attempt in 1 2 3; do
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || skip "Xvfb did not start: $(tail -1 "$work/xvfb.log")"
  export DISPLAY=":$(head -1 "$work/display")"
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break 2; sleep 0.1; done
  kill "${pids[-1]}" 2>/dev/null
  [ "$attempt" = 3 ] && skip "no Xvfb display took a client: $(tail -1 "$work/xvfb.log")"
done

# bash without the user's files; before the first prompt it takes the first look.
cat >"$work/rc" <<EOF
PS1='\$ '
unset PROMPT_COMMAND HISTFILE
# Some terminals take their size a moment after the shell starts.
for _ in \$(seq 100); do set -- \$(stty size); [ "\$1" -ge 25 ] && [ "\$2" -ge 90 ] && break; sleep 0.1; done
clear
"$probe" >"$work/colours-before"
stty -a >"$work/stty-before"
tty >"$work/tty"
touch "$work/ready"
# Every command the shell runs from here on, as it got it: nothing stray may come before one.
trap 'printf "%s\\n" "\$BASH_COMMAND" >>"$work/commands"' DEBUG
EOF
printf 'text that melts\r\n\e[1;33;44m in colour \e[0m\r\n' >"$work/screen"
shell=(bash --noprofile --rcfile "$work/rc" -i)

export LANG=C.UTF-8 HOME="$work"
unset TMUX TMUX_PANE STY KONSOLE_VERSION COLORTERM
mkdir -p "$work/config" "$work/runtime" && chmod 700 "$work/runtime"
case $terminal in
  xterm) xterm -fa Monospace -fs 10 -geometry 100x30 -e "${shell[@]}" ;;
  screen)
    # No detaching when the window goes: the session ends with the test.
    printf 'startup_message off\nautodetach off\n' >"$work/screenrc"
    mkdir -p "$work/screens" && chmod 700 "$work/screens"
    SCREENDIR="$work/screens" xterm -tn xterm-256color -fa Monospace -fs 10 -geometry 100x30 -e screen -c "$work/screenrc" "${shell[@]}" ;;
  zutty) zutty -font DejaVuSansMono -fontsize 14 -geometry 100x30 -e "${shell[@]}" ;;
  tilix)
    DBUS_SESSION_BUS_ADDRESS= XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
      dbus-run-session -- tilix --geometry 100x30 -e "${shell[*]}" ;;
  # It takes no size: its window is made large enough once it is up.
  qterminal) XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" qterminal -e "${shell[*]}" ;;
  gnome-terminal)
    DBUS_SESSION_BUS_ADDRESS= XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
      dbus-run-session -- gnome-terminal --wait --geometry 100x30 -- "${shell[@]}" ;;
  # urxvt answers no background query: a background that is not black shows whether it came back.
  urxvt) urxvt -geometry 100x30 -bg '#1a2b3c' -fg '#d0d0d0' +sb -e "${shell[@]}" ;;
  konsole)
    DBUS_SESSION_BUS_ADDRESS=disabled: XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
      konsole --separate --nofork -e "${shell[@]}" ;;
  st) st -g 100x30 -e "${shell[@]}" ;;
  mlterm) mlterm -g 100x30 -e "${shell[@]}" ;;
  xfce4-terminal)
    DBUS_SESSION_BUS_ADDRESS=disabled: XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
      xfce4-terminal --disable-server --geometry 100x30 -x "${shell[@]}" ;;
  kitty) kitty -o shell_integration=disabled -o initial_window_width=100c -o initial_window_height=30c \
           -o remember_window_size=no "${shell[@]}" ;;
  alacritty) alacritty -o window.dimensions.columns=100 -o window.dimensions.lines=30 -e "${shell[@]}" ;;
  sakura)
    XDG_CONFIG_HOME="$work/config" sakura --columns 100 --rows 30 -x "${shell[*]}" ;;
esac >"$work/terminal.log" 2>&1 &
pids+=($!)

wait_until() {  # seconds command...: polls until the command succeeds
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
wait_for() { wait_until "$2" test -e "$1"; }  # file, seconds

window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --class . 2>/dev/null | tail -1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || skip "$terminal opened no window: $(tail -3 "$work/terminal.log" | tr '\n' ' ')"
[ "$terminal" = qterminal ] && xdotool windowsize "$window" 1000 700
wait_for "$work/ready" 60 || skip "$terminal did not start the shell: $(tail -3 "$work/terminal.log" | tr '\n' ' ')"
xdotool mousemove --window "$window" 20 20 windowfocus --sync "$window" 2>/dev/null

eval "$(xdotool getwindowgeometry --shell "$window")"
tty=$(cat "$work/tty")
# drip's raw mode, unlike the shell's line editing, leaves out IEXTEN.
grep -q '\(^\| \)iexten' "$work/stty-before" || skip "$terminal starts the shell without iexten"
drip_has_terminal() { stty -F "$tty" -a 2>/dev/null | grep -q -- '-iexten'; }
shell_has_terminal() { ! drip_has_terminal; }

pixel() {  # x y: the colour on the screen there
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -1
}
# A point on a row the prompt never reaches, in the window's default background.
background_point() { echo "$((X + WIDTH / 2)) $((Y + HEIGHT * 4 / 5))"; }
# A point of the border, right of the show and below it.
border_point() { echo "$((X + WIDTH * 9 / 10)) $((Y + HEIGHT * 9 / 10))"; }
# A point inside the 80x25, on the artwork or its strobing background.
inside_point() { echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 3))"; }
# A point of the show's second row, blank but for the strobe, that stays in
# the window made half as large: there the paused show's window is cleared.
small_window_point() { echo "$((X + WIDTH * 2 / 5)) $((Y + HEIGHT / 20))"; }

# Polls a point until it shows one colour three times in a row; prints it.
steady() {  # x y
  local value last="" same=0
  for _ in $(seq 100); do
    value=$(pixel "$1" "$2")
    if [ "$value" = "$last" ]; then same=$((same + 1)); else same=0; fi
    [ "$same" -ge 2 ] && break
    last=$value
    sleep 0.1
  done
  echo "$value"
}
# Polls a point until it has shown three colours: the strobe of the cycling.
# The melt and the slide-in come first, and a loaded machine draws slowly:
# it looks for up to 30 seconds.
strobing() {  # x y
  local seen=" " value end=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$end" ]; do
    value=$(pixel "$1" "$2")
    case $seen in *" $value "*) ;; *) seen="$seen$value " ;; esac
    [ "$(wc -w <<<"$seen")" -ge 3 ] && return 0
  done
  echo "at $1,$2 only:$seen"
  return 1
}
look() {  # name: the background pixel once the screen there stands still, and a screenshot
  local value
  value=$(steady $(background_point))
  import -window root "$out/$1.png" 2>/dev/null
  echo "$value"
}
background_before=$(look before)

# The sixteen colours as bands, all set to test colours by one OSC 4: how
# many of those the window shows, polled until all are there or 5 s pass.
bands_shown() {
  local x=$((X + WIDTH / 4)) seen=0 end=$((SECONDS + 5))
  while [ "$SECONDS" -lt "$end" ]; do
    seen=$(import -window root -crop "1x$HEIGHT+$x+$Y" -depth 8 txt:- 2>/dev/null |
      grep -o '#[0-9A-Fa-f]\{6\}' | tr 'A-F' 'a-f' | sort -u | grep -cxFf <(sed -n 's/^band //p' "$work/together"))
    [ "$seen" -ge 16 ] && break
    sleep 0.2
  done
  echo "$seen"
}
# drip's check of whether the terminal takes every colour of one OSC 4,
# against what the window shows when it is sent one.
together_check() {
  xdotool type --delay 10 "$probe --together >$work/together"
  xdotool key Return
  wait_until 20 grep -qx 'drawn\|untold' "$work/together" || { fail "the colour bands were not drawn"; return; }
  local verdict shown
  verdict=$(head -1 "$work/together")
  if [ "$verdict" != untold ]; then
    shown=$(bands_shown)
    import -window root "$out/bands.png" 2>/dev/null
    xdotool key space
    echo "$terminal: one OSC 4 setting sixteen colours: $shown of them shown; drip's check: $verdict"
    case $verdict in
      "mode palette together 1") [ "$shown" = 16 ] || fail "drip sends one OSC 4 a frame, and only $shown of 16 colours showed" ;;
      "mode palette together 0") [ "$shown" -lt 16 ] || fail "all 16 colours of one OSC 4 showed, yet drip sends one each" ;;
    esac
  fi
  wait_until 20 shell_has_terminal || fail "the probe kept the terminal"
}

failed=0
if [ -z "$scenario" ]; then
  # The command, then at once a line for the shell, queued before drip
  # starts: it is the shell's. A key typed during the show ends it.
  together_check
  line="echo EARLY >$work/typed"
  xdotool type --delay 10 "$probe --wait-typed $((${#line} + 1)); $drip --screen $work/screen; echo \$? >$work/status"
  xdotool key Return
  xdotool type --delay 10 "$line"
  xdotool key Return
  wait_until 20 drip_has_terminal || fail "drip did not take the terminal"
  strobing $(inside_point) || fail "the colours did not cycle"
  strobing $(border_point) || fail "the border did not strobe"
  import -window root "$out/cycling.png" 2>/dev/null
  xdotool key q
  wait_for "$work/status" 60 || fail "the show did not end"
  import -window root "$out/after-show.png" 2>/dev/null
  # A line left unfinished goes; the keys after ^C come after it.
  wait_for "$work/typed" 10 || xdotool key ctrl+c
elif [ "$scenario" = shrink ]; then
  xdotool type --delay 10 "$drip --screen $work/screen; echo \$? >$work/status"
  xdotool key Return
  wait_until 20 drip_has_terminal || fail "drip did not take the terminal"
  strobing $(border_point) || fail "the colours did not cycle"
  xdotool windowsize "$window" $((WIDTH / 2)) $((HEIGHT / 2))
  steady $(small_window_point) >/dev/null
  import -window root "$out/paused.png" 2>/dev/null
  xdotool windowsize "$window" "$WIDTH" "$HEIGHT"
  # konsole now and then draws no strobe here for some seconds after a resize.
  strobing $(border_point) || fail "the colours did not cycle again after the window grew"
  import -window root "$out/resumed.png" 2>/dev/null
  xdotool key q
  wait_for "$work/status" 20 || fail "the show did not end after the window grew again"
  import -window root "$out/after-show.png" 2>/dev/null
else
  xdotool type --delay 10 "$drip --screen $work/screen"
  xdotool key Return
  wait_until 20 drip_has_terminal || fail "drip did not take the terminal"
  strobing $(border_point) || fail "the colours did not cycle"  # they go on until a key
  import -window root "$out/cycling.png" 2>/dev/null
  xdotool key ctrl+c
  wait_until 20 shell_has_terminal || fail "drip kept the terminal after Ctrl-C"
  import -window root "$out/after-show.png" 2>/dev/null
  # What the show drew, border included, is left in the default colours.
  for point in "$(background_point)" "$(border_point)" "$(inside_point)"; do
    value=$(steady $point)
    [ "$value" = "$background_before" ] || fail "at $point the window shows $value after Ctrl-C, not $background_before"
  done
  # A list after it would not run: the shell stops at a command killed by SIGINT.
  xdotool type --delay 10 "echo \$? >$work/status"
  xdotool key Return
  wait_for "$work/status" 20 || fail "Ctrl-C did not end the show"
fi
# Run only if nothing stray came before it on the command line.
xdotool type --delay 15 "clear && $probe >$work/colours-after && stty -a >$work/stty-after && touch $work/done"
xdotool key Return
wait_for "$work/done" 20 || fail "the shell took no command after the show"
background_after=$(look after)

if [ -z "$scenario" ]; then
  [ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "drip exited with $(cat "$work/status" 2>/dev/null)"
  [ "$(cat "$work/typed" 2>/dev/null)" = EARLY ] || fail "the shell got '$(cat "$work/typed" 2>/dev/null)' instead of EARLY"
elif [ "$scenario" = shrink ]; then
  [ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "drip exited with $(cat "$work/status" 2>/dev/null)"
else
  [ "$(cat "$work/status" 2>/dev/null)" = $((128 + 2)) ] ||
    fail "drip ended with $(cat "$work/status" 2>/dev/null), not by SIGINT"
fi
# GNU screen answers no colour question, passing on only the background's; qterminal answers none.
[ -s "$work/colours-before" ] || [ "$terminal" = screen ] || [ "$terminal" = qterminal ] ||
  fail "$terminal told no colours"
if grep -n $'\e\|rgb:\|^[]\[]' "$work/commands"; then fail "stray bytes on the shell's command line"; fi
if ! cmp -s "$work/colours-before" "$work/colours-after"; then
  fail "the colours the terminal reports changed:"
  diff "$work/colours-before" "$work/colours-after"
fi
[ "$background_before" = "$background_after" ] ||
  fail "the background shows $background_after after the show, $background_before before"
if ! cmp -s "$work/stty-before" "$work/stty-after"; then
  fail "the terminal mode changed:"
  diff "$work/stty-before" "$work/stty-after"
fi
cp "$work/colours-before" "$work/colours-after" "$out/" 2>/dev/null
echo "$terminal: background $background_before, $(wc -l <"$work/colours-before") colour replies; screenshots in $out"
exit $failed
