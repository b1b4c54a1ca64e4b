#!/usr/bin/env bash
# Every figure of bench/README.md in one batch, each beside its anchors
# (xclock and the Qt floor) of its own run: a run with no sleep lock to be
# had, a run that holds its locks (stand-ins grant the portal's and
# logind's), the first on tmpfs, and the start-up. The four go side by side;
# the load of the machine is logged before and after.
# Usage: bench/batch.sh [BINARY] [OUTDIR=bench-batch] [SECONDS=180] [ROUNDS=8] [RUNS=20]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
binary="$(realpath "${1:-$here/../build/app/voltrun}")"
out="${2:-bench-batch}"
seconds="${3:-180}"
rounds="${4:-8}"
runs="${5:-20}"
standin="$(dirname "$binary")/../tests/inhibit_standin"
mkdir -p "$out"

{ date -u '+%F %T UTC'; nproc; uptime; } >"$out/load-before.txt"
"$here/power.sh" "$binary" "$seconds" "$rounds" >"$out/power-nolock.txt" 2>&1 &
held=$!
"$here/../tests/support/with_buses.sh" sh -c '"$1" portal >/dev/null & "$1" login1 >/dev/null &
  VOLTRUN_BENCH_BUS=1 "$2/power.sh" "$3" "$4" "$5"' sh \
  "$standin" "$here" "$binary" "$seconds" "$rounds" >"$out/power-held.txt" 2>&1 &
held="$held $!"
TMPDIR=/dev/shm "$here/power.sh" "$binary" "$seconds" "$rounds" >"$out/power-tmpfs.txt" 2>&1 &
held="$held $!"
"$here/startup.sh" "$binary" "$runs" >"$out/startup.txt" 2>&1 &
held="$held $!"
status=0
for pid in $held; do wait "$pid" || status=1; done
{ date -u '+%F %T UTC'; uptime; } >"$out/load-after.txt"
exit $status
