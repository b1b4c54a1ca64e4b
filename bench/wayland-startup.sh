#!/usr/bin/env bash
# Start-up under a headless weston with XWayland: the on-CPU time (its
# threads that have ended included) and the resident memory 1 s after
# exec, when the window is drawn and idle, of the Qt floor and voltrun on
# Qt's Wayland plugin and on xcb through XWayland, and of voltrun as it
# chooses by itself; RUNS starts each, in turns.
# Usage: bench/wayland-startup.sh [BINARY] [RUNS=10]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
floor="$(bench_floor "$binary")"
runs="${2:-10}"
cputime="$(bench_cputime "$floor")"
source "$bench_root/bench/weston.sh"
accessibility false

labels=("Qt floor, wayland" "Qt floor, xcb" "voltrun, wayland" "voltrun, xcb" "voltrun, its choice")
commands=("env QT_QPA_PLATFORM=wayland $floor" "env QT_QPA_PLATFORM=xcb $floor"
  "env QT_QPA_PLATFORM=wayland $binary" "env QT_QPA_PLATFORM=xcb $binary" "$binary")
floors=(0 1 0 1 1)
for i in "${!labels[@]}"; do : >"$bench_tmp/starts.$i"; done
for ((r = 0; r <= runs; r++)); do
  for i in "${!labels[@]}"; do
    home="$bench_tmp/home.$RANDOM$RANDOM"
    mkdir -p "$home"
    # shellcheck disable=SC2086
    HOME="$home" "$cputime" "$bench_tmp/cpu" ${commands[$i]} >/dev/null 2>&1 &
    pid=$!
    sleep 1
    kill -0 "$pid" 2>/dev/null || { echo "${labels[$i]} ended at its start" >&2; exit 1; }
    rss=$(status_kib "$(pgrep -P "$pid" | tail -n 1)" VmRSS)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    # The first round warms the caches and is not counted.
    ((r == 0)) || echo "$(cat "$bench_tmp/cpu") $rss" >>"$bench_tmp/starts.$i"
  done
done

echo "median (quartiles) of $runs starts each, 1 s after exec; headless weston with XWayland; LC_ALL=$LC_ALL"
format='%-22s %7s %-13s %8s %8s\n'
printf "$format" "" "on-CPU" "ms" "RSS MiB" "CPU"
printf "$format" "" "" "" "" "/floor"
declare -a cpu
for i in "${!labels[@]}"; do
  read -r cpu[$i] lo hi <<<"$(awk '{ print $1 / 1e6 }' "$bench_tmp/starts.$i" | quartiles)"
  spread[$i]="($lo-$hi)"
  rss[$i]="$(awk '{ print $2 / 1024 }' "$bench_tmp/starts.$i" | quartiles | cut -d' ' -f1)"
done
for i in "${!labels[@]}"; do
  printf "$format" "${labels[$i]}" "${cpu[$i]}" "${spread[$i]}" "${rss[$i]}" "$(ratio "${cpu[$i]}" "${cpu[${floors[$i]}]}")"
done
