# shellcheck shell=bash
# Shared by the bench scripts; sourced, not run. Public tools only: /proc,
# Xvfb, xdotool.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The calling script runs again inside an X server of its own, so that the
# figures never depend on whatever else the user's display is doing.
if [ -z "${VOLTRUN_BENCH_XVFB:-}" ]; then
  VOLTRUN_BENCH_XVFB=1 exec "$bench_root/tests/app/with_xvfb.sh" "$0" "$@"
fi

bench_binary() {
  local binary="${1:-$bench_root/build/app/voltrun}"
  if [ ! -x "$binary" ]; then
    echo "no voltrun binary at $binary; build it or pass its path" >&2
    exit 2
  fi
  realpath "$binary"
}

bench_tmp="$(mktemp -d)"
bench_pids=()
bench_cleanup() {
  local pid
  for pid in "${bench_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${bench_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$bench_tmp"
}
trap bench_cleanup EXIT

# Starts voltrun with a home of its own and the C locale; sets $started_pid.
start_voltrun() {
  local binary="$1" home="$bench_tmp/home.$RANDOM$RANDOM"
  mkdir -p "$home"
  HOME="$home" LC_ALL=C "$binary" >/dev/null 2>&1 &
  started_pid=$!
  bench_pids+=("$started_pid")
}

start_xclock() {
  xclock -d -update 1 >/dev/null 2>&1 &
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

# Voluntary context switches of all threads: each one is a wakeup.
wakeups_of() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# User plus system time in clock ticks.
cpu_ticks_of() {
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# Time on a CPU in nanoseconds, all threads: finer than the clock ticks.
cpu_ns_of() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'
}

status_kib() {
  awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"
}

fd_count_of() {
  ls "/proc/$1/fd" | wc -l
}
