#!/usr/bin/env bash
# Median time from exec to the mapped window, voltrun beside xclock, taken
# in turns in the same X server.
# Usage: bench/startup.sh [BINARY] [RUNS=20]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
runs="${2:-20}"

# Milliseconds until the process has a viewable window; polled, since
# xdotool's own --sync looks only every half second.
time_to_map() {
  local start=$EPOCHREALTIME pid
  "$@"
  pid=$started_pid
  until [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "process $pid ended before its window showed" >&2; exit 1; }
  done
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

voltrun_ms=() xclock_ms=()
for ((i = 0; i < runs; i++)); do
  voltrun_ms+=("$(time_to_map start_voltrun "$binary")")
  xclock_ms+=("$(time_to_map start_xclock)")
done
v=$(printf '%s\n' "${voltrun_ms[@]}" | median)
x=$(printf '%s\n' "${xclock_ms[@]}" | median)
echo "exec to mapped window, median of $runs runs"
printf '%-22s %10s\n' "xclock -d -update 1" "$x ms" "voltrun" "$v ms"
printf '%-22s %10s\n' "voltrun / xclock" "$(awk -v a="$v" -v b="$x" 'BEGIN { printf "%.2f", a / b }')"
