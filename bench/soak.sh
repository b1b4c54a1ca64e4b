#!/usr/bin/env bash
# Whether a long run leaks: RSS and open file descriptors of a running
# voltrun, sampled every minute.
# Usage: bench/soak.sh [BINARY] [MINUTES=30]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
minutes="${2:-30}"
interval="${VOLTRUN_SOAK_INTERVAL:-60}"

start_voltrun "$binary"; pid=$started_pid
window="$(window_of "$pid")"
[ -n "$window" ] || { echo "voltrun showed no window" >&2; exit 1; }
press_avvia "$window"

printf '%7s %10s %5s\n' minute "RSS KiB" fds
samples=()
for ((minute = 0; minute <= minutes; minute++)); do
  ((minute == 0)) || sleep "$interval"
  kill -0 "$pid" 2>/dev/null || { echo "voltrun ended during the soak" >&2; exit 1; }
  sample="$(status_kib "$pid" VmRSS) $(fd_count_of "$pid")"
  samples+=("$sample")
  printf '%7d %10s %5s\n' "$minute" $sample
done
recording="$(home_of "$pid")/voltrun.txt"
[ -s "$recording" ] || echo "warning: no recording was written; did the click on Avvia reach voltrun?" >&2
read -r rss0 fds0 <<<"${samples[0]}"
read -r rss1 fds1 <<<"${samples[-1]}"
echo "after $minutes min: RSS $rss0 -> $rss1 KiB ($((rss1 - rss0)) KiB), fds $fds0 -> $fds1"
