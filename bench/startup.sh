#!/usr/bin/env bash
# Start-up of voltrun beside xclock and the Qt floor, taken in turns in the
# same X server: the time from exec to the mapped window, and the on-CPU
# time the process has spent by 300 ms after the map, when its first frame
# is drawn and it has gone idle, its threads that have ended included;
# then, over as many starts again, the time from exec to the first
# complete frame.
# Usage: bench/startup.sh [BINARY] [RUNS=20]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
floor="$(bench_floor "$binary")"
runs="${2:-20}"
cputime="$(bench_cputime "$floor")"
bench_wrap=("$cputime" "$bench_tmp/cpu")

# xev on the root window reports each top-level window as it is mapped, so
# nothing polls the server while a program starts. Its connection also keeps
# the X server from resetting between programs, as a desktop's never does.
coproc maps { exec stdbuf -oL xev -root -event substructure 2>/dev/null; }
bench_pids+=("$maps_PID")

# Waits for the next top-level window to be mapped, at most $1 s; sets
# $mapped_window.
next_map() {
  local line
  while read -r -t "$1" line <&"${maps[0]}"; do
    [[ $line == MapNotify* ]] || continue
    read -r -t "$1" line <&"${maps[0]}"
    [[ $line =~ window\ (0x[0-9a-f]+),\ override\ NO ]] && { mapped_window=${BASH_REMATCH[1]}; return 0; }
  done
  return 1
}

stop_started() {
  kill "$1"; wait "$1" 2>/dev/null || true
  # What the window's end reports is no start of the next one.
  while read -r -t 0.1 _ <&"${maps[0]}"; do :; done
}

# "ms to the map, on-CPU ms 300 ms after it" for one start.
time_to_map() {
  local start end pid cpu
  "$@"
  start=$started_at pid=$started_pid
  next_map 20 || { echo "process $pid showed no window" >&2; exit 1; }
  end=$EPOCHREALTIME
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || { echo "process $pid ended at its start" >&2; exit 1; }
  stop_started "$pid"
  cpu=$(cat "$bench_tmp/cpu")
  awk -v a="$start" -v b="$end" -v c="$cpu" 'BEGIN { printf "%.1f %.1f\n", (b - a) * 1000, c / 1e6 }'
}

# "ms to the first complete frame" for one start: the window's pixels are
# taken (xwd) one capture after another for 600 ms from the map, then four
# times 300 ms apart, where only what changes by itself (a clock, a
# blinking caret) differs; the frame is complete at the first capture that
# equals the later ones but for that (bench/frame_complete.py). Apart from the CPU figures, since
# the captures keep the X server busy.
time_to_frame() {
  local start pid end i=0 dir="$bench_tmp/frames"
  rm -rf "$dir"; mkdir "$dir"
  "$@"
  start=$started_at pid=$started_pid
  next_map 20 || { echo "process $pid showed no window" >&2; exit 1; }
  end=$(awk -v t="$EPOCHREALTIME" 'BEGIN { printf "%.6f", t + 0.6 }')
  while awk -v t="$EPOCHREALTIME" -v e="$end" 'BEGIN { exit !(t < e) }'; do
    echo "$EPOCHREALTIME $dir/$i" >>"$dir/list"
    xwd -silent -id "$mapped_window" >"$dir/$i" 2>/dev/null || true
    i=$((i + 1))
  done
  sleep 0.4
  for i in 1 2 3 4; do xwd -silent -id "$mapped_window" >"$dir/late$i"; sleep 0.3; done
  stop_started "$pid"
  /usr/bin/python3 "$bench_root/bench/frame_complete.py" "$start" "$dir/list" "$dir"/late[1-4]
}

# xev gives no sign that it listens; until an xclock's map reaches it, it
# may not yet. That round also warms the file caches, and is not counted.
for ((try = 0; ; try++)); do
  start_xclock
  next_map 2 && break
  ((try < 10)) || { echo "xev sees no window being mapped" >&2; exit 1; }
  stop_started "$started_pid"
done
stop_started "$started_pid"
time_to_map start_floor "$floor" >/dev/null
time_to_map start_voltrun "$binary" >/dev/null

names=(xclock floor voltrun)
for name in "${names[@]}"; do : >"$bench_tmp/$name"; done
for ((i = 0; i < runs; i++)); do
  time_to_map start_voltrun "$binary" >>"$bench_tmp/voltrun"
  time_to_map start_floor "$floor" >>"$bench_tmp/floor"
  time_to_map start_xclock >>"$bench_tmp/xclock"
done

for name in "${names[@]}"; do : >"$bench_tmp/$name.frame"; done
for ((i = 0; i < runs; i++)); do
  time_to_frame start_voltrun "$binary" >>"$bench_tmp/voltrun.frame"
  time_to_frame start_floor "$floor" >>"$bench_tmp/floor.frame"
  time_to_frame start_xclock >>"$bench_tmp/xclock.frame"
done

column() { awk -v c="$2" '{ print $c }' "$bench_tmp/$1" | quartiles; }
echo "median (quartiles) of $runs starts each; LC_ALL=$LC_ALL; own session bus"
row() { printf '%-20s %7s %-13s %7s %-13s %8s %8s %8s %8s\n' "$@"; }
row "" "to map" "ms" "on-CPU" "ms" "map" "" "CPU" ""
row "" "" "" "" "" "/xclock" "/floor" "/xclock" "/floor"
labels=("xclock -d -update 1" "Qt floor" "voltrun")
declare -a map cpu mspread cspread
for i in "${!names[@]}"; do
  read -r map[$i] mlo mhi <<<"$(column "${names[$i]}" 1)"
  read -r cpu[$i] clo chi <<<"$(column "${names[$i]}" 2)"
  mspread[$i]="($mlo-$mhi)" cspread[$i]="($clo-$chi)"
done
for i in "${!names[@]}"; do
  row "${labels[$i]}" "${map[$i]}" "${mspread[$i]}" "${cpu[$i]}" "${cspread[$i]}" \
    "$(ratio "${map[$i]}" "${map[0]}")" "$(ratio "${map[$i]}" "${map[1]}")" \
    "$(ratio "${cpu[$i]}" "${cpu[0]}")" "$(ratio "${cpu[$i]}" "${cpu[1]}")"
done
declare -a frame fspread
for i in "${!names[@]}"; do
  read -r frame[$i] flo fhi <<<"$(grep -v -- - "$bench_tmp/${names[$i]}.frame" | quartiles)"
  fspread[$i]="($flo-$fhi)"
done
echo "exec to the first complete frame, ms; $runs more starts each"
for i in "${!names[@]}"; do
  row "${labels[$i]}" "${frame[$i]}" "${fspread[$i]}" "" "" \
    "$(ratio "${frame[$i]}" "${frame[0]}")" "$(ratio "${frame[$i]}" "${frame[1]}")" "" ""
done
