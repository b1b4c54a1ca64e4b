# shellcheck shell=bash
# Shared by the bench scripts; sourced, not run. Public tools only: /proc,
# Xvfb, xdotool.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# A desktop has a session bus; without one, libdbus would launch a
# dbus-daemon per display for Qt's accessibility bridge, which outlives the
# bench and costs each start its launch. So the script runs again on a
# private bus of its own, ended with it; VOLTRUN_BENCH_BUS=1 keeps the
# buses the caller gives it.
if [ -z "${VOLTRUN_BENCH_BUS:-}" ]; then
  VOLTRUN_BENCH_BUS=1 exec "$bench_root/tests/support/with_buses.sh" "$0" "$@"
fi

# Every program in one locale: xclock maps three times later in C.UTF-8
# than in C, and a ratio would measure that.
export LC_ALL=C
unset LANGUAGE

bench_binary() {
  local binary="${1:-$bench_root/build/app/voltrun}"
  if [ ! -x "$binary" ]; then
    echo "no voltrun binary at $binary; build it or pass its path" >&2
    exit 2
  fi
  realpath "$binary"
}

# The Qt floor: one clock label, built beside voltrun (bench/qt_floor).
bench_floor() {
  local floor="${VOLTRUN_FLOOR:-$(dirname "$1")/../bench/qt_floor}"
  if [ ! -x "$floor" ]; then
    echo "no Qt floor program at $floor; build the project or set VOLTRUN_FLOOR" >&2
    exit 2
  fi
  realpath "$floor"
}

# The program that starts another and writes its CPU time, threads that
# have ended included (bench/cputime), built beside the floor.
bench_cputime() {
  local cputime
  cputime="$(dirname "$1")/cputime"
  [ -x "$cputime" ] || { echo "no cputime program at $cputime; build the project" >&2; exit 2; }
  echo "$cputime"
}

bench_tmp="$(mktemp -d)"
bench_pids=()
bench_cleanup() {
  local i
  # Programs before the X servers they draw on.
  for ((i = ${#bench_pids[@]} - 1; i >= 0; i--)); do kill "${bench_pids[$i]}" 2>/dev/null || true; done
  local pid
  for pid in "${bench_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$bench_tmp"
}
trap bench_cleanup EXIT

# BINARY [SECONDS=120] [ROUNDS=5], as the scripts that sample in rounds
# take them; sets $binary, $floor, $seconds and $rounds.
bench_round_args() {
  binary="$(bench_binary "${1:-}")"
  floor="$(bench_floor "$binary")"
  seconds="${2:-120}"
  rounds="${3:-5}"
}

# Starts an Xvfb of its own on a free display; sets $started_display.
start_display() {
  local fifo="$bench_tmp/displayfd.$RANDOM$RANDOM"
  mkfifo "$fifo"
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$fifo" >/dev/null 2>&1 &
  bench_pids+=("$!")
  read -r -t 20 started_display <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
  started_display=":$started_display"
}

# The script's programs run on an X server of their own, so that the
# figures never depend on whatever else the user's display is doing.
start_display
export DISPLAY="$started_display"

# What the programs below are started through, if anything.
bench_wrap=()

# Starts voltrun with a home of its own; sets $started_pid, and $started_at
# to the moment just before the exec.
start_voltrun() {
  local binary="$1" home="$bench_tmp/home.$RANDOM$RANDOM"
  mkdir -p "$home"
  started_at=$EPOCHREALTIME
  HOME="$home" "${bench_wrap[@]}" "$binary" >/dev/null 2>&1 &
  started_pid=$!
  bench_pids+=("$started_pid")
}

start_xclock() {
  started_at=$EPOCHREALTIME
  "${bench_wrap[@]}" xclock -d -update 1 >/dev/null 2>&1 &
  started_pid=$!
  bench_pids+=("$started_pid")
}

start_floor() {
  started_at=$EPOCHREALTIME
  "${bench_wrap[@]}" "$1" >/dev/null 2>&1 &
  started_pid=$!
  bench_pids+=("$started_pid")
}

# The mapped top-level window of a process, waited for up to 20 s.
window_of() {
  timeout 20 xdotool search --sync --onlyvisible --pid "$1" | tail -n 1
}

home_of() {
  tr '\0' '\n' <"/proc/$1/environ" | sed -n 's/^HOME=//p'
}

# Button1 "Avvia" stands at client (8,56), 185 x 41.
press_avvia() {
  xdotool mousemove --window "$1" 100 76 click 1
}

# Voluntary context switches of all threads, or of the window thread alone
# where bench_window_thread is set: each one is a wakeup.
wakeups_of() {
  local tasks=(/proc/"$1"/task/*/status)
  [ -z "${bench_window_thread:-}" ] || tasks=(/proc/"$1"/task/"$1"/status)
  cat "${tasks[@]}" 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# Time on a CPU in nanoseconds, all threads. The clock ticks of
# /proc/PID/stat (10 ms) are too coarse for a program that runs a few ms a
# minute.
cpu_ns_of() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'
}

status_kib() {
  awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"
}

fd_count_of() {
  ls "/proc/$1/fd" | wc -l
}

# Median, and the first and last quartiles, of numbers one a line:
# "median p25 p75".
quartiles() {
  sort -g | awk '{ v[NR] = $1 }
    function at(q,  i, f) { i = 1 + (NR - 1) * q; f = int(i); return v[f] + (i - f) * (v[f + 1] - v[f]) }
    END { if (NR == 0) { print "- - -"; exit } v[NR + 1] = v[NR]; printf "%.2f %.2f %.2f\n", at(0.5), at(0.25), at(0.75) }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# Samples the processes of the array pids over $2 rounds of $1 s each and
# prints a row per process: wakeups/s and on-CPU ms/min, each the median
# of the rounds with their quartiles, peak RSS, and both as ratios to the
# process at index $3 (xclock) and to the one that floors[i] names.
sample_and_print() {
  local seconds="$1" rounds="$2" anchor="$3" i r now w0 n0 w1 n1
  local -a last wakeups cpu spread_w spread_c hwm
  for i in "${!pids[@]}"; do last[$i]="$(wakeups_of "${pids[$i]}") $(cpu_ns_of "${pids[$i]}")"; : >"$bench_tmp/rounds.$i"; done
  for ((r = 0; r < rounds; r++)); do
    sleep "$seconds"
    for i in "${!pids[@]}"; do
      kill -0 "${pids[$i]}" 2>/dev/null || { echo "${labels[$i]} ended during the measurement" >&2; exit 1; }
      now="$(wakeups_of "${pids[$i]}") $(cpu_ns_of "${pids[$i]}")"
      read -r w0 n0 <<<"${last[$i]}"
      read -r w1 n1 <<<"$now"
      awk -v w=$((w1 - w0)) -v n=$((n1 - n0)) -v s="$seconds" \
        'BEGIN { printf "%.4f %.4f\n", w / s, n / 1e6 * 60 / s }' >>"$bench_tmp/rounds.$i"
      last[$i]="$now"
    done
  done
  local lo hi
  for i in "${!pids[@]}"; do
    read -r wakeups[$i] lo hi <<<"$(awk '{ print $1 }' "$bench_tmp/rounds.$i" | quartiles)"
    spread_w[$i]="($lo-$hi)"
    read -r cpu[$i] lo hi <<<"$(awk '{ print $2 }' "$bench_tmp/rounds.$i" | quartiles)"
    spread_c[$i]="($lo-$hi)"
    hwm[$i]=$(awk -v k="$(status_kib "${pids[$i]}" VmHWM)" 'BEGIN { printf "%.1f", k / 1024 }')
  done
  echo "$rounds rounds of $seconds s; median (quartiles) of the rounds; LC_ALL=$LC_ALL; own session bus"
  local format='%-24s %6s %-11s %7s %-13s %6s %8s %8s %8s %8s\n'
  printf "$format" "" "wakeups/s" "" "on-CPU ms/min" "" "RSS" "wakeups" "" "CPU" ""
  printf "$format" "" "" "" "" "" "MiB" "/xclock" "/floor" "/xclock" "/floor"
  for i in "${!pids[@]}"; do
    printf "$format" "${labels[$i]}" "${wakeups[$i]}" "${spread_w[$i]}" "${cpu[$i]}" "${spread_c[$i]}" "${hwm[$i]}" \
      "$(ratio "${wakeups[$i]}" "${wakeups[$anchor]}")" "$(ratio "${wakeups[$i]}" "${wakeups[${floors[$i]}]}")" \
      "$(ratio "${cpu[$i]}" "${cpu[$anchor]}")" "$(ratio "${cpu[$i]}" "${cpu[${floors[$i]}]}")"
  done
}
