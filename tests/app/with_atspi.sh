#!/usr/bin/env bash
# Runs a command with the AT-SPI bus switched on, as a desktop with a screen
# reader has it, on the private session bus of with_buses.sh and with a home
# and runtime directory of its own (HOME, XDG_RUNTIME_DIR and the XDG base
# directories point into a scratch directory, removed afterwards).
#
# The launcher keeps its bus at $XDG_RUNTIME_DIR/at-spi/bus_<display> (under
# ~/.cache without a runtime directory) and publishes it on the display. Two
# launchers that share the directory step on each other: the one that loses
# the bus name quits, and its ending bus unlinks the other's socket and takes
# the address off the display. A second one is started whenever a bus that
# can activate services is asked for org.a11y.Bus before the first owns the
# name; a test that ends leaves its bus ending while the next test may start
# on the same display number. So the session bus here activates nothing, the
# directories are the test's own, and the command starts only once the
# launcher owns its name and hands out the address.
set -euo pipefail
case "${DBUS_SESSION_BUS_ADDRESS:-}" in
  unix:abstract=*) ;;
  *) echo "with_atspi.sh: run me under with_buses.sh, on a private session bus" >&2; exit 1 ;;
esac
scratch="$(mktemp -d)"
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
unset AT_SPI_BUS_ADDRESS

# The launcher keeps the desktop's accessibility setting in the scratch
# home's keyfile, never in the user's own settings.
GSETTINGS_BACKEND=keyfile /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
# The command's own status stands, whatever the launcher's end reports.
trap 'status=$?; kill $launcher 2>/dev/null || true; wait $launcher 2>/dev/null || true; rm -rf "$scratch"; exit $status' EXIT

address=""
for _ in $(seq 600); do
  kill -0 $launcher 2>/dev/null || break
  address="$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null || true)"
  [ -n "$address" ] && break
  sleep 0.1
done
[ -n "$address" ] || { echo "with_atspi.sh: the AT-SPI bus launcher did not start" >&2; exit 1; }
# Accessibility on, as a desktop's switch turns it on: at-spi-bus-launcher
# 2.62 reads no setting at its start and refuses its own --a11y=1, and
# Qt's bridge comes up only where IsEnabled is true.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
"$@"
