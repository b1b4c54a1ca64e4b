#!/usr/bin/env bash
# What a run costs on Wayland, under a headless weston with XWayland: the
# Qt floor and voltrun on Qt's Wayland plugin and on xcb through XWayland,
# voltrun as it chooses by itself, a GTK clock as a native client of another
# toolkit, and xclock; over ROUNDS windows of SECONDS each. Avvia is pressed
# through AT-SPI, which is then switched off again.
# Usage: bench/wayland.sh [BINARY] [SECONDS=120] [ROUNDS=5]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bench_round_args "$@"
source "$bench_root/bench/weston.sh"

start() {
  local home="$bench_tmp/home.$RANDOM$RANDOM"
  mkdir -p "$home"
  env HOME="$home" "$@" >/dev/null 2>&1 &
  started_pid=$!
  bench_pids+=("$started_pid")
}
labels=() pids=() floors=()
add() { labels+=("$1"); floors+=("$2"); shift 2; start "$@"; pids+=("$started_pid"); }
add "xclock (XWayland)" 2 xclock -d -update 1
add "Qt floor, wayland" 1 env QT_QPA_PLATFORM=wayland "$floor"
add "Qt floor, xcb" 2 env QT_QPA_PLATFORM=xcb "$floor"
add "GTK clock, wayland" 1 env GDK_BACKEND=wayland "$bench_root/bench/gtk_clock.py"
add "voltrun, wayland" 1 env QT_QPA_PLATFORM=wayland "$binary"
add "voltrun, its choice" 2 "$binary"
sleep 3
for i in 4 5; do
  "$bench_root/bench/press_avvia.py" "${pids[$i]}" || exit 1
done
# Off again, as on a desktop without a screen reader.
accessibility false
sleep 12

echo "headless weston with XWayland on $DISPLAY; from 12 s after pressing Avvia"
sample_and_print "$seconds" "$rounds" 0
for i in 4 5; do
  [ -s "$(home_of "${pids[$i]}")/voltrun.txt" ] || echo "warning: ${labels[$i]} wrote no recording" >&2
  grep -q 'EGL_mesa\|libLLVM' "/proc/${pids[$i]}/maps" && echo "${labels[$i]} has loaded EGL" || echo "${labels[$i]} has not loaded EGL"
done
