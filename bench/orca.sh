#!/usr/bin/env bash
# What a run costs while a screen reader listens: wakeups of the window
# thread (the one that draws and answers the bus) and on-CPU time of all
# threads, of the Qt floor and of a voltrun with a run going, on one X
# server under openbox. Each is measured while its window is the active one
# (a screen reader follows the active window), first with the AT-SPI bus on
# and no screen reader, then with the real Orca listening
# (bench/orca_beside.py, speech to its log only), over ROUNDS windows of
# SECONDS each.
# Usage: bench/orca.sh [BINARY] [SECONDS=60] [ROUNDS=5]
set -euo pipefail
bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The AT-SPI bus, and a home and runtime directory of its own, on the
# private session bus that common.sh starts.
if [ -z "${VOLTRUN_BENCH_ATSPI:-}" ] && [ -n "${VOLTRUN_BENCH_BUS:-}" ]; then
  VOLTRUN_BENCH_ATSPI=1 exec "$bench_root/tests/app/with_atspi.sh" "$0" "$@"
fi
source "$bench_root/bench/common.sh"

bench_round_args "${1:-}" "${2:-60}" "${3:-5}"
bench_window_thread=1

openbox --sm-disable >/dev/null 2>&1 &
bench_pids+=("$!")
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
start_floor "$floor"; floor_pid=$started_pid
start_voltrun "$binary"; running=$started_pid
floor_window="$(window_of "$floor_pid")"
run_window="$(window_of "$running")"
[ -n "$floor_window" ] && [ -n "$run_window" ] || { echo "a program showed no window" >&2; exit 1; }
xdotool windowactivate --sync "$run_window"
press_avvia "$run_window"
sleep 12

labels=("Qt floor" "voltrun, run")
pids=("$floor_pid" "$running")
floors=(0 0)
phase() {
  xdotool windowactivate --sync "$2"
  sleep 2
  echo "## $1, the ${3} active; window thread's wakeups, all threads' CPU"
  sample_and_print "$seconds" "$rounds" 0
}
phase "no screen reader" "$floor_window" "floor"
phase "no screen reader" "$run_window" "run"
/usr/bin/python3 "$bench_root/bench/orca_beside.py" >/dev/null 2>&1 &
bench_pids+=("$!")
sleep 15
phase "Orca listening" "$floor_window" "floor"
phase "Orca listening" "$run_window" "run"
