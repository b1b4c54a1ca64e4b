#!/usr/bin/env bash
# How often a run's recording puts the program to sleep: the blocking
# context switches (perf's sched:sched_switch with a call graph) of a run
# over RECORDINGS recordings, counted by the system call they are in. They
# depend on the file system of the home (TMPDIR): a sync on tmpfs waits for
# nothing.
# Usage: bench/waits.sh [BINARY] [RECORDINGS=4]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
recordings="${2:-4}"
command -v perf >/dev/null || { echo "perf is missing: apt-get install linux-perf" >&2; exit 2; }

start_voltrun "$binary"; running=$started_pid
window="$(window_of "$running")"
[ -n "$window" ] || { echo "voltrun showed no window" >&2; exit 1; }
press_avvia "$window"
file="$(home_of "$running")/voltrun.txt"
# The first recording is due 30 s after Avvia; count from just after it.
for _ in $(seq 400); do [ -s "$file" ] && break; sleep 0.1; done
[ -s "$file" ] || { echo "no recording within 40 s of Avvia" >&2; exit 1; }
sleep 2
perf record -q -e sched:sched_switch -g -p "$running" -o "$bench_tmp/perf.data" -- sleep $((recordings * 30)) 2>/dev/null
echo "$(df -T "$file" | awk 'NR == 2 { print $2 }') home, $recordings recordings, blocking switches per recording:"
# A blocking switch leaves the task asleep (prev_state D or S); its stack
# names the system call it waits in.
perf script -i "$bench_tmp/perf.data" -F event,trace,ip,sym 2>/dev/null | awk -v n="$recordings" '
  /sched_switch/ { blocked = ($0 ~ /prev_state=[DS]/); call = ""; next }
  blocked && call == "" && /(__x64_sys|__se_sys|__do_sys)_(fdatasync|fsync|renameat2?|openat|linkat|unlinkat|write|pwrite64|ftruncate|flock|fcntl)/ {
    call = $0; sub(/.*_sys_/, "", call); sub(/[+ ].*/, "", call); count[call]++ }
  END { for (c in count) { printf "  %-10s %5.2f\n", c, count[c] / n; total += count[c] } printf "  %-10s %5.2f\n", "all", total / n }'
