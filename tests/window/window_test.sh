#!/usr/bin/env bash
# drip --window under Xvfb, as a user meets it.
#
#   picture WxH SCALE  the window on a screen of WxH opens at the whole-number
#                      SCALE; after the show it equals `drip --record x.png`
#                      with the same seed, scaled by SCALE, dot for dot but for
#                      the cursor's cell, where the cursor blinks; a key ends it
#                      with exit 0
#   shape              --aspect 4:3 opens the window in the monitor's shape
#   gentle             without --gentle the border strobes while the colours
#                      cycle; with it, it drifts: small steps from frame to frame
#   screensaver        --screensaver --window: show after show, the border
#                      strobing in each one's cycling long after one show would
#                      have ended; a key ends it with the closing, exit 0
#   fullscreen         under a window manager (openbox), F11 makes the window
#                      fill the screen and Alt+Enter gives it its size back,
#                      neither ending the cycling; then the last screen, made
#                      fullscreen, is the recording's at the same whole scale,
#                      in the middle of the screen
#   close              closing the window while the colours cycle ends it, exit 0
#   hack               a bare X window named in XSCREENSAVER_WINDOW: the colours
#                      cycle in it; SIGTERM ends drip by that signal, with nothing
#                      of it left running and the window still there
#   root               --root without XSCREENSAVER_WINDOW draws on the root window
#   errors             bad window ids and no display: one line, non-zero exit
#   xscreensaver       Debian's xscreensaver itself, told to blank with
#                      xscreensaver-command -activate, runs drip as its hack
#                      in its own window, where the colours cycle; -deactivate
#                      ends it (xscreensaver sends SIGTERM) with nothing left
#                      running. xscreensaver runs no hacks as root: a root test
#                      runs it as nobody.
#
# window_test.sh DRIP BARE_WINDOW OUTPUT_DIR SCENARIO [ARGS]
# Exits 77 (skipped) with the reason where a tool is missing.
set -uo pipefail
drip=$1 bare=$2 out=$3 scenario=$4
shift 4

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; failed=1; }
failed=0

for tool in Xvfb xdotool import convert compare perl; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps --tests installs it)"
done
[ -e "$(dirname "$drip")/drip-window.so" ] || skip "drip was built without the window (SDL2 is missing)"

rm -rf "$out" && mkdir -p "$out"
work=$(mktemp -d /tmp/drip-window-XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

screen=1600x1000
[ "$scenario" = picture ] && screen=$1
# A display of our own, its number chosen by the server.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || skip "Xvfb did not start: $(tail -1 "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"
unset XSCREENSAVER_WINDOW

# Starts drip with ARGS in the background, through perl, which writes its pid to
# $work/pid and how it ended to $work/status: "exit N" or "signal N".
start_drip() {
  rm -f "$work/pid" "$work/status"
  perl -e 'my $pid = fork // die; if (!$pid) { exec @ARGV or exit 127 }
           open(my $f, ">", "'"$work"'/pid.new") or die; print $f "$pid\n"; close $f;
           rename("'"$work"'/pid.new", "'"$work"'/pid");
           waitpid($pid, 0); my $s = $? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8);
           open($f, ">", "'"$work"'/status.new") or die; print $f "$s\n"; close $f;
           rename("'"$work"'/status.new", "'"$work"'/status");' \
    -- "$drip" "$@" >"$work/stdout" 2>"$work/stderr" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
  drip_pid=$(cat "$work/pid")
}

# Waits up to SECONDS for drip to end; prints how it ended.
drip_status() {
  for _ in $(seq $(($1 * 10))); do [ -s "$work/status" ] && break; sleep 0.1; done
  cat "$work/status" 2>/dev/null || echo "still running"
}

# Keys into window $1 until the show is over and one more ends it.
key_until_ended() {
  for _ in $(seq 40); do
    xdotool key --window "$1" Return 2>/dev/null
    [ -s "$work/status" ] && break
    sleep 0.5
  done
}

# The id of drip's own window, waited for until it is shown.
find_window() {
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name '^drip$' 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}

grab() { import -window "$1" "$2" 2>/dev/null; }

# The dot at X,Y of window ID (or root) changing from one look to the next,
# ten looks 20 ms apart: true while the border strobes or drifts.
border_moving() { [ "$("$bare" dots "$1" "$2" "$3" 10 20 2>/dev/null | sort -u | wc -l)" -ge 2 ]; }

# A dot of the picture's border in window ID (or root), which drip draws at
# the largest whole scale that fits, in the middle: "X Y".
border_dot() {
  local w h s
  if [ "$1" = root ]; then read -r w h < <(xdotool getdisplaygeometry); else
    read -r w h < <(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p'); fi
  s=$((w / 752 < h / 432 ? w / 752 : h / 432))
  [ "$s" -ge 1 ] || s=1
  echo "$(((w - 752 * s) / 2 + 4 * s)) $(((h - 432 * s) / 2 + 4 * s))"
}

# Waits up to 30 seconds for the colour cycling to begin in window ID (or
# root), where the border, still until then, strobes (or with --gentle drifts).
cycling_began() {
  local dot end=$((SECONDS + 30))
  read -r -a dot < <(border_dot "$1")
  while [ "$SECONDS" -lt "$end" ]; do
    border_moving "$1" "${dot[@]}" && return 0
  done
  return 1
}

# Waits up to 60 seconds for a show after the first one to be cycling in
# window ID: the border strobing, then still (the closing, the next show's
# melt), then strobing again.
later_show_cycling() {
  local end=$((SECONDS + 60)) seen=0
  while [ "$SECONDS" -lt "$end" ]; do
    if border_moving "$1" 4 4; then
      [ $seen = 2 ] && return 0
      seen=1
    elif [ $seen = 1 ]; then
      seen=2
    fi
  done
  return 1
}

# The number of dots in which two pictures differ.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | sed 's/ .*//'; }

# Several grabs of a window over a second and a half: how many differ from the first.
changes_seen() {
  local id=$1 name=$2 changed=0
  grab "$id" "$out/$name-0.png"
  for i in 1 2 3 4 5; do
    sleep 0.3
    grab "$id" "$out/$name-$i.png"
    [ "$(differing "$out/$name-0.png" "$out/$name-$i.png")" != 0 ] && changed=$((changed + 1))
  done
  echo "$changed"
}

# The show's last screen, as drip --record gives it and scaled by SCALE, in $work/expected.png.
expected_picture() {
  "$drip" --record "$work/record.png" --seed 1994 --key-after 1 || { fail "drip --record failed"; return 1; }
  convert "$work/record.png" -scale "$((100 * $1))%" "$work/expected.png"
  cp "$work/record.png" "$out/record.png"
}

# The cursor's cell on screen (row 23, column 0 of the text, inside the 16-dot border), scaled.
cursor_box() {
  local s=$1
  echo "$((16 * s)),$(((16 + 23 * 16) * s)) $(((16 + 9) * s - 1)),$(((16 + 24 * 16) * s - 1))"
}

case $scenario in
  picture)
    scale=$2
    expected_picture "$scale" || exit 1
    start_drip --window --seed 1994 --key-after 1
    id=$(find_window)
    [ -n "$id" ] || { fail "no window appeared: $(cat "$work/stderr")"; exit 1; }
    geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
    [ "$geometry" = "$((752 * scale))x$((432 * scale))" ] ||
      fail "the window is $geometry on a $screen screen, not 752x432 times $scale"
    # The last screen is there once the show is over: all but the cursor's cell equal the recording's.
    box=$(cursor_box "$scale")
    convert "$work/expected.png" -fill magenta -draw "rectangle $box" "$work/expected-masked.png"
    matched=0
    for _ in $(seq 300); do
      grab "$id" "$work/shot.png" && convert "$work/shot.png" -fill magenta -draw "rectangle $box" "$work/shot-masked.png"
      if [ "$(differing "$work/expected-masked.png" "$work/shot-masked.png")" = 0 ]; then matched=1; break; fi
      sleep 0.1
    done
    cp "$work/shot.png" "$out/window.png"
    [ $matched = 1 ] || fail "the window never showed the recorder's last screen ($(differing "$work/expected-masked.png" "$work/shot-masked.png") dots differ; see $out)"
    # The cursor's cell blinks: shown as in the recording at one grab, not at
    # another. A loaded machine grabs slowly: it looks for up to 10 seconds.
    on=0 off=0 end=$((SECONDS + 10))
    while [ "$SECONDS" -lt "$end" ]; do
      grab "$id" "$work/blink.png"
      if [ "$(differing "$work/expected.png" "$work/blink.png")" = 0 ]; then on=1; else off=1; fi
      [ $on = 1 ] && [ $off = 1 ] && break
      sleep 0.07
    done
    [ $on = 1 ] && [ $off = 1 ] || fail "the cursor does not blink (seen as recorded: $on, otherwise: $off)"
    [ "$(drip_status 0)" = "still running" ] || fail "drip ended before a key: $(drip_status 0)"
    xdotool key --window "$id" space
    status=$(drip_status 10)
    [ "$status" = "exit 0" ] || fail "after the key drip ended with $status, not exit 0: $(cat "$work/stderr")"
    ;;
  shape)
    start_drip --window --aspect 4:3 --key-after 1
    id=$(find_window)
    [ -n "$id" ] || { fail "no window appeared: $(cat "$work/stderr")"; exit 1; }
    geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
    # 752 dots at 0.74 of their height each, twice: the 4:3 of 720x400 with its border.
    [ "$geometry" = "1114x864" ] || fail "the 4:3 window is $geometry, not 1114x864"
    key_until_ended "$id"
    status=$(drip_status 1)
    [ "$status" = "exit 0" ] || fail "drip ended with $status, not exit 0: $(cat "$work/stderr")"
    ;;
  gentle)
    # The median change of the border's colour from one look to the next,
    # 100 looks 20 ms apart: a flash a frame without --gentle, a drift with it.
    median_step() {
      "$bare" dots "$1" 4 4 100 20 | awk '
        NR > 1 { d = 0; for (i = 1; i <= 3; i++) { x = $i - p[i]; if (x < 0) x = -x; if (x > d) d = x }; print d }
        { for (i = 1; i <= 3; i++) p[i] = $i }' | sort -n | awk '{ s[NR] = $1 } END { print s[int((NR + 1) / 2)] }'
    }
    for style in flashing gentle; do
      gentle=()
      [ $style = gentle ] && gentle=(--gentle)
      start_drip --window "${gentle[@]}" --key-after 30
      id=$(find_window)
      [ -n "$id" ] || { fail "no window appeared: $(cat "$work/stderr")"; exit 1; }
      cycling_began "$id" || fail "$style: the border never began to change"
      step=$(median_step "$id")
      echo "$style: the border changes by $step of 255 from one look to the next (median)"
      if [ $style = gentle ]; then
        [ "$step" -le 16 ] || fail "with --gentle the border still jumps, by $step"
        [ "$(changes_seen "$id" drift)" -ge 3 ] || fail "with --gentle the colours do not cycle"
      else
        [ "$step" -gt 16 ] || fail "without --gentle the border does not strobe (by $step)"
      fi
      key_until_ended "$id"
      status=$(drip_status 1)
      [ "$status" = "exit 0" ] || fail "drip $style ended with $status, not exit 0: $(cat "$work/stderr")"
      for _ in $(seq 50); do [ -z "$(xdotool search --name '^drip$' 2>/dev/null)" ] && break; sleep 0.1; done
    done
    ;;
  screensaver)
    start_drip --window --screensaver --key-after 1
    id=$(find_window)
    [ -n "$id" ] || { fail "no window appeared: $(cat "$work/stderr")"; exit 1; }
    later_show_cycling "$id" || fail "no show came after the first one in a minute"
    colours=$("$bare" dots "$id" 4 4 150 20 | sort -u | wc -l)
    [ "$colours" -ge 3 ] || fail "the border showed $colours colours in three seconds: no show is playing"
    [ "$(drip_status 0)" = "still running" ] || fail "the screensaver ended by itself: $(drip_status 0)"
    xdotool key --window "$id" space
    status=$(drip_status 10)
    [ "$status" = "exit 0" ] || fail "a key ended the screensaver with $status, not exit 0: $(cat "$work/stderr")"
    ;;
  fullscreen)
    command -v openbox >/dev/null || skip "openbox is not installed (scripts/install-deps --tests installs it)"
    mkdir -p "$work/home"
    HOME="$work/home" openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    # Openbox is there once it names its check window on the root window.
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"
    expected_picture 2 || exit 1
    start_drip --window --seed 1994 --key-after 8
    id=$(find_window)
    [ -n "$id" ] || { fail "no window appeared: $(cat "$work/stderr")"; exit 1; }
    size() { xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p'; }
    # Waits up to two seconds for the window to be this size.
    sized() { for _ in $(seq 20); do [ "$(size)" = "$1" ] && return 0; sleep 0.1; done; return 1; }
    cycling_began "$id" || fail "the colours never began to cycle"
    xdotool key --window "$id" F11
    sized 1600x1000 || fail "F11 left the window $(size), not the screen's 1600x1000"
    [ "$(changes_seen "$id" fullscreen)" -ge 3 ] || fail "F11 ended the cycling"
    xdotool key --window "$id" alt+Return
    sized 1504x864 || fail "Alt+Enter left the window $(size), not 1504x864"
    [ "$(changes_seen "$id" windowed)" -ge 3 ] || fail "Alt+Enter ended the cycling"
    xdotool key --window "$id" F11
    sized 1600x1000 || fail "F11 again left the window $(size)"
    # The last screen, fullscreen: the recording at scale 2 in the middle, black around it.
    convert -size 1600x1000 xc:black "$work/expected.png" -geometry +48+68 -composite "$work/expected-full.png"
    box=$(cursor_box 2 | awk -F'[ ,]' '{ printf "%d,%d %d,%d", $1 + 48, $2 + 68, $3 + 48, $4 + 68 }')
    convert "$work/expected-full.png" -fill magenta -draw "rectangle $box" "$work/expected-masked.png"
    matched=0
    for _ in $(seq 200); do
      grab "$id" "$work/shot.png" && convert "$work/shot.png" -fill magenta -draw "rectangle $box" "$work/shot-masked.png"
      [ "$(differing "$work/expected-masked.png" "$work/shot-masked.png")" = 0 ] && { matched=1; break; }
      sleep 0.1
    done
    cp "$work/shot.png" "$out/fullscreen.png"
    [ $matched = 1 ] || fail "fullscreen, the last screen is not the recording's at scale 2 in the middle (see $out)"
    xdotool key --window "$id" space
    status=$(drip_status 10)
    [ "$status" = "exit 0" ] || fail "drip ended with $status, not exit 0: $(cat "$work/stderr")"
    ;;
  close)
    start_drip --window
    id=$(find_window)
    [ -n "$id" ] || { fail "no window appeared: $(cat "$work/stderr")"; exit 1; }
    cycling_began "$id" || fail "the border never began to strobe"
    [ "$(changes_seen "$id" cycling)" -ge 3 ] || fail "the colours do not cycle in the window"
    "$bare" close "$id"
    status=$(drip_status 10)
    [ "$status" = "exit 0" ] || fail "closing the window ended drip with $status, not exit 0: $(cat "$work/stderr")"
    ;;
  hack | root)
    if [ "$scenario" = hack ]; then
      mkfifo "$work/hold"
      "$bare" 800 600 <"$work/hold" >"$work/bare-id" &
      pids+=($!)
      exec 4>"$work/hold"
      for _ in $(seq 50); do [ -s "$work/bare-id" ] && break; sleep 0.1; done
      target=$(cat "$work/bare-id")
      [ -n "$target" ] || { fail "the bare window did not open"; exit 1; }
      XSCREENSAVER_WINDOW=$target start_drip --window --root --key-after 30
    else
      target=root
      start_drip --window --root --key-after 30
    fi
    cycling_began "$target" || fail "the border never began to strobe in the $scenario window"
    [ "$(changes_seen "$target" cycling)" -ge 3 ] || fail "the colours do not cycle in the $scenario window"
    [ -z "$(xdotool search --name '^drip$' 2>/dev/null)" ] || fail "drip opened a window of its own"
    [ -z "$(ps -o pid= --ppid "$drip_pid")" ] || fail "drip runs other processes: $(ps -f --ppid "$drip_pid")"
    kill -TERM "$drip_pid"
    status=$(drip_status 10)
    [ "$status" = "signal 15" ] || fail "SIGTERM ended drip with $status, not by the signal: $(cat "$work/stderr")"
    kill -0 "$drip_pid" 2>/dev/null && fail "drip still runs after SIGTERM"
    [ "$scenario" = hack ] && { xdotool getwindowgeometry "$target" >/dev/null 2>&1 || fail "drip took the bare window with it"; }
    [ -s "$work/stderr" ] && fail "drip said something: $(cat "$work/stderr")"
    ;;
  errors)
    check() {  # check WANT_CODE WANT_MESSAGE ENV... -- ARGS...
      local code=$1 want=$2
      shift 2
      local env=()
      while [ "$1" != -- ]; do env+=("$1"); shift; done
      shift
      env "${env[@]}" "$drip" "$@" >"$work/stdout" 2>"$work/stderr"
      local got=$?
      [ "$got" = "$code" ] || fail "${env[*]} drip $*: exit $got, not $code"
      [ "$(cat "$work/stderr")" = "$want" ] || fail "${env[*]} drip $*: said \"$(cat "$work/stderr")\", not \"$want\""
      [ -s "$work/stdout" ] && fail "${env[*]} drip $*: wrote on stdout"
    }
    check 2 'drip: XSCREENSAVER_WINDOW is "12x", not a window id' XSCREENSAVER_WINDOW=12x -- --window
    check 2 'drip: XSCREENSAVER_WINDOW is "0x1^[[31m", not a window id' $'XSCREENSAVER_WINDOW=0x1\e[31m' -- --window
    check 2 'drip: XSCREENSAVER_WINDOW names "0x1fffffff", which is no window of this display' \
      XSCREENSAVER_WINDOW=0x1fffffff -- --window --root
    check 1 'drip: --window needs a display: DISPLAY (or WAYLAND_DISPLAY) is not set' -u DISPLAY -- --window
    check 1 'drip: --window needs a display: DISPLAY (or WAYLAND_DISPLAY) is not set' DISPLAY= -- --window --root
    check 2 'drip: cannot open the X display ":9999" to draw into its window' DISPLAY=:9999 -- --window --root
    check 1 'drip: cannot open a window: "x11 not available"' DISPLAY=:9999 SDL_VIDEODRIVER=x11 -- --window
    check 2 'drip: --root needs --window' -- --root
    check 2 'drip: --colour is for the terminal, not with --window' -- --window --colour palette
    check 2 "drip: unknown aspect 'round' (4:3 or square)" -- --window --aspect round
    [ -z "$(xdotool search --name '^drip$' 2>/dev/null)" ] || fail "a window opened for bad input"
    ;;
  xscreensaver)
    for tool in xscreensaver xscreensaver-command; do
      command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps --tests installs it)"
    done
    as_user=()
    if [ "$(id -u)" = 0 ]; then
      as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
      "${as_user[@]}" test -x "$drip" || skip "xscreensaver runs no hacks as root, and nobody cannot run $drip"
      chmod 755 "$work"
    fi
    mkdir "$work/home"
    printf '%s\n' 'mode: one' 'selected: 0' 'lock: False' 'fade: False' 'unfade: False' 'splash: False' \
      "programs: \"drip\" $drip --window --root --key-after 30 \\n" >"$work/home/.xscreensaver"
    [ "$(id -u)" = 0 ] && chown -R nobody:nogroup "$work/home"
    saver() { (cd "$work/home" && HOME="$work/home" "${as_user[@]}" "$@"); }
    # It answers once it has started, which takes a while on a busy machine;
    # now and then on a loaded one it ends at once, and is started again.
    activated=0
    for attempt in 1 2 3; do
      saver xscreensaver -no-splash -verbose >"$out/xscreensaver.log" 2>&1 &
      pids+=($!)
      saver_pid=$!
      for _ in $(seq 100); do
        saver xscreensaver-command -activate >/dev/null 2>&1 && { activated=1; break 2; }
        kill -0 "$saver_pid" 2>/dev/null || break
        sleep 0.2
      done
      kill -0 "$saver_pid" 2>/dev/null && break  # running, but never answered
      wait "$saver_pid"
      echo "xscreensaver ended with status $?"
    done
    [ $activated = 1 ] || fail "xscreensaver-command -activate failed: $(tail -3 "$out/xscreensaver.log")"
    hack=
    for _ in $(seq 100); do
      # Other tests run the same command line on displays of their own.
      for pid in $(pgrep -f -x -- "$drip --window --root --key-after 30"); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "DISPLAY=$DISPLAY\(\.0\)\?" && hack=$pid
      done
      [ -n "$hack" ] && break
      sleep 0.1
    done
    [ -n "$hack" ] || { fail "xscreensaver did not start drip: $(tail -3 "$out/xscreensaver.log")"; exit 1; }
    target=$(tr '\0' '\n' <"/proc/$hack/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
    [ -n "$target" ] || fail "xscreensaver gave drip no XSCREENSAVER_WINDOW"
    cycling_began "${target:-root}" || fail "the border never began to strobe in xscreensaver's window"
    [ "$(changes_seen "${target:-root}" cycling)" -ge 3 ] || fail "the colours do not cycle in xscreensaver's window"
    saver xscreensaver-command -deactivate >/dev/null 2>&1 || fail "xscreensaver-command -deactivate failed"
    for _ in $(seq 50); do kill -0 "$hack" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$hack" 2>/dev/null && fail "drip still runs after xscreensaver stopped it"
    grep -q "killing pid $hack" "$out/xscreensaver.log" || fail "xscreensaver did not say it stopped drip"
    ;;
  *) echo "unknown scenario $scenario"; exit 2 ;;
esac

[ $failed = 0 ] || exit 1
echo "window $scenario: passed"
