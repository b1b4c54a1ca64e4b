#!/usr/bin/env bash
# What a run sends on the buses when it can get no sleep lock: the method
# calls on the private session and system buses, where nobody serves a
# lock, over SECONDS from the press on "Avvia", each with its time after
# the press, then their count per bus and member.
# Usage: bench/asks.sh [BINARY] [SECONDS=180]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
seconds="${2:-180}"

# Started before the program, so that nothing it sends is missed; the
# header line says the monitor is up.
monitor() {
  dbus-monitor --address "$1" --profile >"$bench_tmp/$2.calls" 2>/dev/null &
  bench_pids+=("$!")
  timeout 20 sh -c 'until [ -s "$1" ]; do sleep 0.05; done' sh "$bench_tmp/$2.calls"
}
monitor "$DBUS_SESSION_BUS_ADDRESS" session
monitor "$DBUS_SYSTEM_BUS_ADDRESS" system

start_voltrun "$binary"
window="$(window_of "$started_pid")"
[ -n "$window" ] || { echo "voltrun showed no window" >&2; exit 1; }
pressed=$EPOCHREALTIME
press_avvia "$window"
sleep "$seconds"

for bus in session system; do
  echo "$bus bus, method calls over the $seconds s after the press on Avvia:"
  awk -F '\t' -v t0="$pressed" -v end="$seconds" '$1 == "mc" && $2 >= t0 && $2 - t0 <= end {
      key = $7 "." $8; n[key]++; at[key] = at[key] sprintf(" %.0f", $2 - t0); all++ }
    END { for (k in n) printf "  %3d  %-50s at%s s\n", n[k], k, at[k] | "sort -k2"; close("sort -k2"); printf "  %3d  in all\n", all + 0 }' \
    "$bench_tmp/$bus.calls"
done
