#!/usr/bin/env bash
# The autopkgtests' check of a recording line, over a table of lines: two
# stamps of different widths across midnight, the 10th and October pass;
# a line that is not a start stamp and a later clock stamp fails.
set -euo pipefail
. "$1/debian/tests/recorded-line"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cr=$'\r\n'
failed=0
while IFS='|' read -r expected text; do
  printf '%s' "${text//\\r\\n/$cr}" >"$work/line"
  if recorded_line "$work/line" >/dev/null 2>&1; then actual=pass; else actual=fail; fi
  [ "$actual" = "$expected" ] || { echo "expected $expected, got $actual: $text" >&2; failed=1; }
done <<'TABLE'
pass|1/5/27  1:50:54 am 1/5/27  1:51:24 am\r\n
pass|12/31/26  11:59:50 pm 1/1/27  12:00:20 am\r\n
pass|1/9/27  11:59:45 pm 1/10/27  12:00:15 am\r\n
pass|9/30/26  11:59:40 pm 10/1/26  12:00:10 am\r\n
pass|9/9/26  9:59:59 AM 9/9/26  10:00:29 AM\r\n
fail|1/5/27  1:50:54 am 1/5/27  1:50:54 am\r\n
fail|1/10/27  12:00:15 am 1/9/27  11:59:45 pm\r\n
fail|1/5/27  1:50:54 am 1/5/27  1:51:24 am\n
fail|1/5/27  1:50:54 am\r\n
fail|1/5/27  1:50:54 am  1/5/27  1:51:24 am\r\n
fail|1/5/27  1:50:54 am 1/5/27  1:51:24 am\r\n1/5/27  1:50:54 am 1/5/27  1:51:54 am\r\n
fail|
TABLE
exit "$failed"
