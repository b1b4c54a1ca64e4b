#!/usr/bin/env bash
# What voltrun costs the battery it measures: wakeups, on-CPU time and peak
# RSS of a run and of an idle copy, beside xclock and the Qt floor in the
# same run, over ROUNDS windows of SECONDS each.
# Usage: bench/power.sh [BINARY] [SECONDS=120] [ROUNDS=5]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bench_round_args "$@"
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

floors=(1 1 1 1)
echo "from $caret_seconds s after pressing Avvia"
sample_and_print "$seconds" "$rounds" 0

# The first recording is due 30 s after Avvia.
if ((caret_seconds + seconds * rounds > 31)) && [ ! -s "$(home_of "$running")/voltrun.txt" ]; then
  echo "warning: the running copy wrote no recording; did the click on Avvia reach it?" >&2
fi
