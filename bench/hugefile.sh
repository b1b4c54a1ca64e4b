#!/usr/bin/env bash
# Start-up on a huge recording file without a line end (sparse, all NUL
# bytes), beside the same start on an ordinary one-line file, in turns in
# the same X server. Per start: exec to mapped window; the bytes the
# process had read (rchar) 300 ms after the map, when the start-up read is
# done; and how long it then takes to answer SIGTERM, which goes through
# the event loop like a click.
# Usage: bench/hugefile.sh [BINARY] [RUNS=10] [SIZE=2G]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
runs="${2:-10}"
size="${3:-2G}"

mkdir -p "$bench_tmp/ordinary" "$bench_tmp/huge"
printf '4/3/07  9:05:07 am 4/3/07  11:05:37 am\r\n' >"$bench_tmp/ordinary/voltrun.txt"
truncate -s "$size" "$bench_tmp/huge/voltrun.txt"

# Prints: ms to the mapped window, bytes read, ms to answer SIGTERM.
start_on() {
  local home="$1" start mapped asked pid rchar
  start=$EPOCHREALTIME
  HOME="$home" LC_ALL=C "$binary" >/dev/null 2>&1 &
  pid=$!
  bench_pids+=("$pid")
  until [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "process $pid ended before its window showed" >&2; exit 1; }
  done
  mapped=$EPOCHREALTIME
  sleep 0.3
  rchar=$(awk '$1 == "rchar:" { print $2 }' "/proc/$pid/io")
  asked=$EPOCHREALTIME
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v s="$start" -v m="$mapped" -v a="$asked" -v e="$EPOCHREALTIME" -v r="$rchar" \
    'BEGIN { printf "%.1f %d %.1f\n", (m - s) * 1000, r, (e - a) * 1000 }'
}

median_of() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$bench_tmp/ordinary.txt"
: >"$bench_tmp/huge.txt"
for ((i = 0; i < runs; i++)); do
  start_on "$bench_tmp/ordinary" >>"$bench_tmp/ordinary.txt"
  start_on "$bench_tmp/huge" >>"$bench_tmp/huge.txt"
done

column_of() { awk -v c="$2" '{ print $c }' "$bench_tmp/$1.txt" | median_of; }

echo "medians of $runs starts each; recording file: one line, or $size without a line end"
printf '%-22s %14s %14s %12s\n' "" "to window/ms" "bytes read" "answer/ms"
for kind in ordinary huge; do
  printf '%-22s %14s %14s %12s\n' "$kind" "$(column_of "$kind" 1)" "$(column_of "$kind" 2)" "$(column_of "$kind" 3)"
done
printf '%-22s %14s %14s %12s\n' "huge / ordinary" \
  "$(awk -v a="$(column_of huge 1)" -v b="$(column_of ordinary 1)" 'BEGIN { printf "%.2f", a / b }')" \
  "+$(awk -v a="$(column_of huge 2)" -v b="$(column_of ordinary 2)" 'BEGIN { printf "%d", a - b }')" \
  "$(awk -v a="$(column_of huge 3)" -v b="$(column_of ordinary 3)" 'BEGIN { printf "%.2f", a / b }')"
