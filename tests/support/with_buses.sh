#!/usr/bin/env bash
# Runs a command with a private session bus and a private system bus of its
# own, named in DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS: the
# session bus on an abstract socket (as dbus-launch makes them), the system
# bus on a socket file, so that both kinds of address are used.
set -euo pipefail
config="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/private-bus.conf"
dir="$(mktemp -d)"
buses=()
# The command's own status stands, whatever the buses' end reports.
trap 'status=$?; kill "${buses[@]}" 2>/dev/null || true; wait "${buses[@]}" 2>/dev/null || true; rm -rf "$dir"; exit $status' EXIT

# Starts a bus listening on $1 and sets $address to its address.
start_bus() {
  local fifo="$dir/address"
  mkfifo "$fifo"
  # Its complaint that it may not raise the descriptor limit is noise here.
  dbus-daemon --config-file="$config" --address="$1" --nofork --nopidfile --print-address=9 9>"$fifo" 2>/dev/null &
  buses+=($!)
  address=""
  read -r -t 20 address <"$fifo" || true
  rm -f "$fifo"
  [ -n "$address" ] || { echo "with_buses.sh: dbus-daemon did not start on $1" >&2; exit 1; }
}

start_bus "unix:abstract=$dir/session"
export DBUS_SESSION_BUS_ADDRESS="$address"
start_bus "unix:dir=$dir"
export DBUS_SYSTEM_BUS_ADDRESS="$address"
"$@"
