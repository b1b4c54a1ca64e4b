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
for tool in weston Xwayland /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "wayland.sh needs $tool (weston, xwayland, at-spi2-core)" >&2; exit 2; }
done
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  { echo "wayland.sh needs Qt's Wayland plugin (qt6-wayland)" >&2; exit 2; }

export XDG_RUNTIME_DIR="$bench_tmp/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# No panel, whose clock would repaint the output, and no screen lock.
printf '[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\nanimation=none\nstartup-animation=none\n' \
  >"$bench_tmp/weston.ini"
weston --config="$bench_tmp/weston.ini" --backend=headless-backend.so --socket=bench-wayland --xwayland \
  --log="$bench_tmp/weston.log" >/dev/null 2>&1 &
bench_pids+=("$!")
xwayland=""
for _ in $(seq 100); do
  xwayland="$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$bench_tmp/weston.log" 2>/dev/null || true)"
  [ -n "$xwayland" ] && [ -S "$XDG_RUNTIME_DIR/bench-wayland" ] && break
  sleep 0.1
done
[ -n "$xwayland" ] || { echo "weston did not start with XWayland" >&2; exit 1; }
export WAYLAND_DISPLAY=bench-wayland DISPLAY=$xwayland

/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >/dev/null 2>&1 &
bench_pids+=("$!")
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
  sleep 0.1
done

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
# Accessibility off again, as on a desktop without a screen reader: Qt's
# bridge then stops sending.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:false >/dev/null
sleep 12

echo "headless weston with XWayland on $DISPLAY; from 12 s after pressing Avvia"
sample_and_print "$seconds" "$rounds" 0
for i in 4 5; do
  [ -s "$(home_of "${pids[$i]}")/voltrun.txt" ] || echo "warning: ${labels[$i]} wrote no recording" >&2
  grep -q 'EGL_mesa\|libLLVM' "/proc/${pids[$i]}/maps" && echo "${labels[$i]} has loaded EGL" || echo "${labels[$i]} has not loaded EGL"
done
