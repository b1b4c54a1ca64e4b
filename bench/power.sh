#!/usr/bin/env bash
# What voltrun costs the battery it measures: wakeups, on-CPU time and peak
# RSS of a run and of an idle copy, beside xclock and the Qt floor in the
# same run, over ROUNDS windows of SECONDS each.
# Usage: bench/power.sh [BINARY] [SECONDS=120] [ROUNDS=5]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
floor="$(bench_floor "$binary")"
seconds="${2:-120}"
rounds="${3:-5}"
caret_seconds=12

# Each program on an X server of its own: on one server both voltrun
# windows open centred on one another, and the click meant for one copy
# could land on the other. Each also has its screen's keyboard focus, as the
# one program a user is looking at would.
start_xclock; xclock=$started_pid
start_display; floor_display=$started_display
DISPLAY=$floor_display start_floor "$floor"; floor_pid=$started_pid
start_display; run_display=$started_display
DISPLAY=$run_display start_voltrun "$binary"; running=$started_pid
start_display; idle_display=$started_display
DISPLAY=$idle_display start_voltrun "$binary"; idle=$started_pid
labels=("xclock -d -update 1" "Qt floor" "voltrun, run" "voltrun, idle")
pids=("$xclock" "$floor_pid" "$running" "$idle")
displays=("$DISPLAY" "$floor_display" "$run_display" "$idle_display")

for i in "${!pids[@]}"; do
  [ -n "$(DISPLAY=${displays[$i]} window_of "${pids[$i]}")" ] || { echo "process ${pids[$i]} showed no window" >&2; exit 1; }
done
DISPLAY=$run_display press_avvia "$(DISPLAY=$run_display window_of "$running")"
sleep "$caret_seconds"

# Per round and program, one line "wakeups/s on-CPU-ms/min" in a file of
# the program's own.
reading() { echo "$(wakeups_of "$1") $(cpu_ns_of "$1")"; }
declare -a last
for i in "${!pids[@]}"; do last[$i]="$(reading "${pids[$i]}")"; : >"$bench_tmp/rounds.$i"; done
for ((r = 0; r < rounds; r++)); do
  sleep "$seconds"
  for i in "${!pids[@]}"; do
    now="$(reading "${pids[$i]}")"
    read -r w0 n0 <<<"${last[$i]}"
    read -r w1 n1 <<<"$now"
    awk -v w=$((w1 - w0)) -v n=$((n1 - n0)) -v s="$seconds" \
      'BEGIN { printf "%.4f %.4f\n", w / s, n / 1e6 * 60 / s }' >>"$bench_tmp/rounds.$i"
    last[$i]="$now"
  done
done

if [ ! -s "$(home_of "$running")/voltrun.txt" ]; then
  echo "warning: the running copy wrote no recording; did the click on Avvia reach it?" >&2
fi

column() { awk -v c="$2" '{ print $c }' "$bench_tmp/rounds.$1" | quartiles; }
declare -a wakeups cpu
for i in "${!pids[@]}"; do
  read -r wakeups[$i] wlo whi <<<"$(column "$i" 1)"
  read -r cpu[$i] clo chi <<<"$(column "$i" 2)"
  spread_w[$i]="$wlo-$whi" spread_c[$i]="$clo-$chi"
  hwm[$i]=$(awk -v k="$(status_kib "${pids[$i]}" VmHWM)" 'BEGIN { printf "%.1f", k / 1024 }')
done

echo "$rounds rounds of $seconds s, from $caret_seconds s after pressing Avvia; median (quartiles) of the rounds; LC_ALL=$LC_ALL; own session bus"
row() { printf '%-20s %6s %-11s %7s %-13s %6s %8s %8s %8s %8s\n' "$@"; }
row "" "wakeups/s" "" "on-CPU ms/min" "" "RSS" "wakeups" "" "CPU" ""
row "" "" "" "" "" "MiB" "/xclock" "/floor" "/xclock" "/floor"
for i in "${!pids[@]}"; do
  row "${labels[$i]}" "${wakeups[$i]}" "(${spread_w[$i]})" "${cpu[$i]}" "(${spread_c[$i]})" "${hwm[$i]}" \
    "$(ratio "${wakeups[$i]}" "${wakeups[0]}")" "$(ratio "${wakeups[$i]}" "${wakeups[1]}")" \
    "$(ratio "${cpu[$i]}" "${cpu[0]}")" "$(ratio "${cpu[$i]}" "${cpu[1]}")"
done
