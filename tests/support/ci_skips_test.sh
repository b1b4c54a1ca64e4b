#!/usr/bin/env bash
# scripts/ci-skips against logs of ctest's shape: each row a log, the
# status ctest gave, and the status ci-skips must give.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'Allowed/.*\tallowed here, for the test\n' >"$work/allowed"
summary() { printf 'Total Test time (real) = 1.00 sec\n\nThe following tests did not run:\n'; printf '\t%s (Skipped)\n' "$@"; }
failed=0
row() { # name ctest-status wanted-status, the log on stdin
  cat >"$work/log"
  local got=0
  "$root/scripts/ci-skips" "$work/allowed" "$work/log" "$2" 2>/dev/null || got=$?
  if [ "$got" -ne "$3" ]; then echo "FAIL $1: exit $got, wanted $3"; failed=1; else echo "ok $1"; fi
}
summary '7 - Other.Test' | row "a skip not allowed fails" 0 1
summary '7 - Allowed/Row' | row "an allowed skip passes" 0 0
{ summary '3 - Inner.Skip'; echo 'the failed try of a package build'; summary '7 - Allowed/Row'; } |
  row "a skip in a try's output, before the summary, is not ctest's own" 0 0
printf 'Total Test time (real) = 1.00 sec\n' | row "ctest's own failure stands" 8 8
summary '7 - Other.Test' | row "and is told before the skips" 8 8
exit "$failed"
