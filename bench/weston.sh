# shellcheck shell=bash
# Sourced after common.sh: a headless weston with XWayland, no panel and no
# lock, and the AT-SPI bus on the session bus; exports WAYLAND_DISPLAY and
# DISPLAY (XWayland's).
for tool in weston Xwayland /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "the Wayland bench needs $tool (weston, xwayland, at-spi2-core)" >&2; exit 2; }
done
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  { echo "the Wayland bench needs Qt's Wayland plugin (qt6-wayland)" >&2; exit 2; }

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

# Switches accessibility on or off, as a screen reader does; Qt's bridge
# follows, and stops sending when it is off.
accessibility() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:"$1" >/dev/null
}
