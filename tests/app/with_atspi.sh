#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus that carries the AT-SPI bus
# with accessibility switched on, as a desktop with a screen reader has it.
set -euo pipefail
bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="${bus%%$'\n'*}"
bus_pid="${bus##*$'\n'}"
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >/dev/null 2>&1 &
launcher=$!
# The command's own status stands, whatever the launcher's end reports.
trap 'status=$?; kill $launcher 2>/dev/null || true; wait $launcher 2>/dev/null || true; kill $bus_pid 2>/dev/null || true; exit $status' EXIT
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
  sleep 0.1
done
"$@"
