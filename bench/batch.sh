#!/usr/bin/env bash
# Every figure of bench/README.md in one batch, each beside the anchors
# (xclock and the Qt floor) of its own script. The parts go side by side,
# each into OUTDIR/PART.txt; the load of the machine is logged before and
# after. BENCH_PARTS picks some of them.
# Usage: bench/batch.sh [BINARY] [OUTDIR=bench-batch] [SECONDS=180] [ROUNDS=8] [RUNS=20]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
binary="$(realpath "${1:-$here/../build/app/voltrun}")"
out="${2:-bench-batch}"
seconds="${3:-180}"
rounds="${4:-8}"
runs="${5:-20}"
parts="${BENCH_PARTS:-power-nolock power-held power-tmpfs startup waits-ext4 waits-tmpfs orca wayland wayland-startup soak hugefile torn-reads}"
# VOLTRUN_STANDIN names another stand-in, for a build without the tests.
standin="${VOLTRUN_STANDIN:-$(dirname "$binary")/../tests/inhibit_standin}"
mkdir -p "$out"

# A run that holds its locks: stand-ins grant the portal's and logind's.
# Their lines, one for each call they answered, go to OUTDIR/power-held-*.txt:
# they show that the locks were held, and how often they were asked for.
power_held() {
  "$here/../tests/support/with_buses.sh" sh -c '"$1" portal >"$6/power-held-portal.txt" &
    "$1" login1 >"$6/power-held-login1.txt" &
    VOLTRUN_BENCH_BUS=1 "$2/power.sh" "$3" "$4" "$5"' sh "$standin" "$here" "$binary" "$seconds" "$rounds" "$out"
}

part() {
  case "$1" in
    power-nolock) "$here/power.sh" "$binary" "$seconds" "$rounds" ;;
    power-held) power_held ;;
    power-tmpfs) TMPDIR=/dev/shm "$here/power.sh" "$binary" "$seconds" "$rounds" ;;
    startup) "$here/startup.sh" "$binary" "$runs" ;;
    waits-ext4) "$here/waits.sh" "$binary" 6 ;;
    waits-tmpfs) TMPDIR=/dev/shm "$here/waits.sh" "$binary" 6 ;;
    orca) "$here/orca.sh" "$binary" 60 3 ;;
    wayland) "$here/wayland.sh" "$binary" 60 3 ;;
    wayland-startup) "$here/wayland-startup.sh" "$binary" 10 ;;
    soak) "$here/soak.sh" "$binary" 5 ;;
    hugefile) "$here/hugefile.sh" "$binary" 10 ;;
    torn-reads) dir="$(mktemp -d)"; "$(dirname "$binary")/../bench/torn_reads" "$dir" 5 3; rm -rf "$dir" ;;
    *) echo "no such part: $1" >&2; return 2 ;;
  esac
}

{ date -u '+%F %T UTC'; nproc; uptime; } >"$out/load-before.txt"
pids=()
for name in $parts; do
  part "$name" >"$out/$name.txt" 2>&1 &
  pids+=("$!")
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
{ date -u '+%F %T UTC'; uptime; } >"$out/load-after.txt"
exit $status
