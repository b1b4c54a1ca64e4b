#!/usr/bin/env bash
# Median time from exec to the mapped window, voltrun beside xclock, taken
# in turns in the same X server.
# Usage: bench/startup.sh [BINARY] [RUNS=20]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
runs="${2:-20}"

# xev on the root window reports each top-level window as it is mapped, so
# nothing polls the server while a program starts. Its connection also keeps
# the X server from resetting between programs, as a desktop's never does.
coproc maps { exec stdbuf -oL xev -root -event substructure 2>/dev/null; }
bench_pids+=("$maps_PID")

# Waits for the next top-level window to be mapped, at most 20 s.
next_map() {
  local line
  while read -r -t 20 line <&"${maps[0]}"; do
    [[ $line == MapNotify* ]] || continue
    read -r -t 20 line <&"${maps[0]}"
    [[ $line == *"override NO"* ]] && return 0
  done
  return 1
}

# Milliseconds from exec until the process's window is mapped.
time_to_map() {
  local start end pid
  "$@"
  start=$started_at pid=$started_pid
  next_map || { echo "process $pid showed no window" >&2; exit 1; }
  end=$EPOCHREALTIME
  kill -0 "$pid" 2>/dev/null || { echo "process $pid ended at its start" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
  kill "$pid"; wait "$pid" 2>/dev/null || true
  # What the window's end reports is no start of the next one.
  while read -r -t 0.1 _ <&"${maps[0]}"; do :; done
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One round first, not counted: it warms the file caches and shows that xev
# is listening before anything is timed.
time_to_map start_xclock >/dev/null
time_to_map start_voltrun "$binary" >/dev/null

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
