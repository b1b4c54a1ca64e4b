#!/bin/bash
# The sleep test's case, in the user's session on tty1 of the guest. It
# starts the program on an Xvfb with openbox, presses "Avvia", waits for
# the first recording, then suspends, hibernates or sets the clock, as the
# kernel line says (voltrun.case=suspend|hibernate|date_jump), and keeps
# what it saw in ~/results, which the host reads out of the disk once the
# guest has powered off. Every moment is the guest's wall clock, in
# seconds since the epoch.
set -u
case="$(sed -nE 's/.*voltrun\.case=([a-z_]+).*/\1/p' /proc/cmdline)"
results="$HOME/results"
mkdir -p "$results"
exec >>"$results/case.log" 2>&1

now() { date +%s.%N; }
ms() { echo $(($(date +%s%N) / 1000000)); }
note() { echo "$(now) $*"; }
mark() { now >"$results/$1"; }

finish() {
  note "$1"
  echo "$1" >"$results/outcome"
  ps -o pid,stat,etime,time,wchan:20,cmd -u "$USER" >"$results/processes" 2>&1
  kill -0 "$program" 2>/dev/null && echo yes >"$results/alive" || echo no >"$results/alive"
  systemd-inhibit --list --no-pager >"$results/inhibitors_after" 2>&1
  kill "$program" 2>/dev/null
  sudo journalctl -b --no-pager -o short-precise >"$results/journal" 2>&1
  sync
  sudo systemctl poweroff
  sleep 600
}

# Waits at most $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local until=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.2
  done
}

copy_recording() {
  cp ~/voltrun.txt "$results/$1" 2>/dev/null || echo "no file" >"$results/$1"
  mark "t_$1"
}

program=0
note "case $case, session ${XDG_SESSION_ID:-none}"
loginctl show-session "${XDG_SESSION_ID:-}" -p Active -p Type -p Class >"$results/session" 2>&1
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$XDG_RUNTIME_DIR/bus}"

fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >"$results/xvfb.log" 2>&1 &
read -r -t 60 display <"$fifo" || finish "error: Xvfb did not start"
export DISPLAY=":$display"
openbox >"$results/openbox.log" 2>&1 &
# As in a desktop session, the program starts once the window manager runs.
wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  finish "error: openbox did not start"

# The program's window, once it is mapped. An idle openbox in this guest
# sometimes leaves a new window unmapped until some other event reaches
# it; any change of a root-window property is one, and it maps the window
# at once. So once the program's window has stood unmapped for a second,
# the wait changes one, and again each second: a nudge to the window
# manager, not a second start.
mapped_window() {
  local until=$(($(ms) + $1 * 1000)) made=0 pokes=0 found
  while (($(ms) < until)); do
    found="$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | tail -n 1)"
    if [ -n "$found" ]; then
      note "window $found mapped $((made ? $(ms) - made : 0)) ms after it was seen unmapped, $pokes pokes" >&2
      echo "$pokes" >"$results/pokes"
      echo "$found"
      return 0
    fi
    if [ -n "$(xdotool search --pid "$program" 2>/dev/null)" ]; then
      ((made)) || made=$(ms)
      if (($(ms) - made >= 1000 * (pokes + 1))); then
        pokes=$((pokes + 1))
        xprop -root -f _VOLTRUN_POKE 32c -set _VOLTRUN_POKE "$pokes"
      fi
    fi
    sleep 0.1
  done
  return 1
}

LC_ALL=C.UTF-8 /usr/local/bin/voltrun >"$results/stdout" 2>"$results/stderr" &
program=$!
window="$(mapped_window 120)"
[ -n "$window" ] || finish "error: the program's window did not appear"
sleep 2
# "Avvia", where the window's definition places it: 8, 56, 185 x 41.
xdotool mousemove --window "$window" 100 76 click 1
mark t_avvia
wait_for 90 test -s ~/voltrun.txt || finish "error: no recording 90 s after Avvia"
copy_recording before_sleep
systemd-inhibit --list --no-pager >"$results/inhibitors_before" 2>&1
# Well between two ticks, so that a recording made at the sleep is not
# mistaken for the last tick.
sleep 10

mark t_sleep
case "$case" in
  suspend | hibernate)
    note "systemctl $case -i"
    sudo systemctl "$case" -i || finish "error: systemctl $case -i failed"
    wait_for 900 test -f /run/voltrun-guest/post || finish "error: no resume within 900 s"
    cp /run/voltrun-guest/pre "$results/t_pre"
    cp /run/voltrun-guest/post "$results/t_resume"
    ;;
  date_jump)
    note "date -s '+2 hours'"
    sudo date -s '+2 hours' >/dev/null || finish "error: date -s failed"
    mark t_resume
    ;;
  *) finish "error: unknown case '$case'" ;;
esac
note "resumed"

sleep 3
copy_recording after_resume
sleep 40
copy_recording after_40s
finish done
