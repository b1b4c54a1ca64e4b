#!/usr/bin/env bash
# The pixels of voltrun's screen, 12 s after the start (the caret has
# stopped blinking), with a two-stamp recording in the red box: two builds
# draw the same window when their files are the same.
# An OUT that ends in .png gets the window alone, as a PNG (netpbm), for
# the README.
# Usage: bench/screenshot.sh [BINARY] OUT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

binary="$(bench_binary "${1:-}")"
out="${2:?Usage: bench/screenshot.sh [BINARY] OUT}"
start_voltrun "$binary"
printf '4/3/07  9:05:07 am 4/3/07  11:05:37 am\r\n' >"$(home_of "$started_pid")/voltrun.txt"
window="$(window_of "$started_pid")"
[ -n "$window" ] || { echo "voltrun showed no window" >&2; exit 1; }
sleep 12
if [[ $out == *.png ]]; then
  xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out"
  exit 0
fi
# Only the pixels: xwd's header carries the colour map's flags, which vary.
xwd -root -silent | tail -c $((1024 * 768 * 4)) >"$out"
