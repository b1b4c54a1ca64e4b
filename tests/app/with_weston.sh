#!/usr/bin/env bash
# Runs a command on a Wayland session of its own: a headless weston with
# XWayland, in a runtime directory of its own; exports WAYLAND_DISPLAY and
# DISPLAY (XWayland's, on a display weston finds free). Exits 77 (skipped)
# where weston, XWayland or Qt's Wayland plugin is missing.
set -euo pipefail
plugin="$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)"
for need in weston Xwayland "$plugin/platforms/libqwayland-generic.so"; do
  if ! command -v "$need" >/dev/null && [ ! -e "$need" ]; then
    echo "skipped: $need is missing (weston, xwayland, qt6-wayland: scripts/setup)" >&2
    exit 77
  fi
done
runtime="$(mktemp -d)"
chmod 700 "$runtime"
printf '[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n' >"$runtime/weston.ini"
XDG_RUNTIME_DIR="$runtime" weston --config="$runtime/weston.ini" --backend=headless-backend.so \
  --socket=wayland-voltrun --xwayland --log="$runtime/weston.log" >/dev/null 2>&1 &
weston=$!
# The command's own status stands, whatever the clean-up meets.
trap 'status=$?; kill $weston 2>/dev/null || true; wait $weston 2>/dev/null || true; rm -rf "$runtime"; exit $status' EXIT
xwayland=""
for _ in $(seq 200); do
  xwayland="$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$runtime/weston.log" 2>/dev/null || true)"
  [ -n "$xwayland" ] && [ -S "$runtime/wayland-voltrun" ] && break
  kill -0 $weston 2>/dev/null || break
  sleep 0.1
done
[ -n "$xwayland" ] || { echo "with_weston.sh: weston did not start with XWayland" >&2; cat "$runtime/weston.log" >&2; exit 1; }
export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-voltrun DISPLAY="$xwayland"
"$@"
