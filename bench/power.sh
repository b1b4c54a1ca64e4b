#!/usr/bin/env bash
# What voltrun costs the battery it measures: wakeups, CPU time and peak RSS
# over SECONDS of a run and of an idle copy, beside xclock in the same run.
# Usage: bench/power.sh [BINARY] [SECONDS=60]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
seconds="${2:-60}"
caret_seconds=12
ms_per_tick="$(awk -v hz="$(getconf CLK_TCK)" 'BEGIN { print 1000 / hz }')"

# Each program on an X server of its own: on one server both voltrun
# windows open centred on one another, and the click meant for one copy
# could land on the other. Each also has its screen's keyboard focus, as the
# one program a user is looking at would.
start_xclock; xclock=$started_pid
start_display; run_display=$started_display
DISPLAY=$run_display start_voltrun "$binary"; running=$started_pid
start_display; idle_display=$started_display
DISPLAY=$idle_display start_voltrun "$binary"; idle=$started_pid
names=(xclock run idle)
pids=("$xclock" "$running" "$idle")
displays=("$DISPLAY" "$run_display" "$idle_display")

for i in "${!pids[@]}"; do
  [ -n "$(DISPLAY=${displays[$i]} window_of "${pids[$i]}")" ] || { echo "process ${pids[$i]} showed no window" >&2; exit 1; }
done
DISPLAY=$run_display press_avvia "$(DISPLAY=$run_display window_of "$running")"
sleep "$caret_seconds"

# Counter readings per process: wakeups, clock ticks, nanoseconds on a CPU.
reading() { echo "$(wakeups_of "$1") $(cpu_ticks_of "$1") $(cpu_ns_of "$1")"; }
per_second() { awk -v d="$1" -v s="$seconds" -v f="$2" 'BEGIN { printf "%.3f", d * f / s }'; }
declare -a before
for i in "${!pids[@]}"; do before[$i]="$(reading "${pids[$i]}")"; done
sleep "$seconds"
declare -a wakeups ms oncpu hwm
for i in "${!pids[@]}"; do
  read -r w0 t0 n0 <<<"${before[$i]}"
  read -r w1 t1 n1 <<<"$(reading "${pids[$i]}")"
  wakeups[$i]=$(per_second $((w1 - w0)) 1)
  ms[$i]=$(per_second $((t1 - t0)) "$ms_per_tick")
  oncpu[$i]=$(per_second $((n1 - n0)) 1e-6)
  hwm[$i]=$(status_kib "${pids[$i]}" VmHWM)
done

if [ ! -s "$(home_of "$running")/voltrun.txt" ]; then
  echo "warning: the running copy wrote no recording; did the click on Avvia reach it?" >&2
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
echo "over $seconds s, from ${caret_seconds} s after pressing Avvia${QT_XCB_NO_MITSHM:+; QT_XCB_NO_MITSHM=$QT_XCB_NO_MITSHM}"
row() { printf '%-22s %10s %10s %12s %14s\n' "$@"; }
row "" "wakeups/s" "CPU ms/s" "on-CPU ms/s" "peak RSS KiB"
labels=("xclock -d -update 1" "voltrun, run" "voltrun, idle")
for i in "${!pids[@]}"; do
  row "${labels[$i]}" "${wakeups[$i]}" "${ms[$i]}" "${oncpu[$i]}" "${hwm[$i]}"
done
for i in 1 2; do
  row "${names[$i]} / xclock" "$(ratio "${wakeups[$i]}" "${wakeups[0]}")" "$(ratio "${ms[$i]}" "${ms[0]}")" \
    "$(ratio "${oncpu[$i]}" "${oncpu[0]}")" "$(ratio "${hwm[$i]}" "${hwm[0]}")"
done
