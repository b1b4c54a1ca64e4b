#!/usr/bin/env bash
# Runs a command against a fresh Xvfb of its own, on a free display
# (1024x768x24 unless XVFB_SCREEN says otherwise).
set -euo pipefail
fifo="$(mktemp -u)"; mkfifo "$fifo"
Xvfb -displayfd 9 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp 9>"$fifo" >/dev/null 2>&1 &
xvfb=$!
# The command's own status stands, whatever the clean-up meets.
trap 'status=$?; kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -f "$fifo"; exit $status' EXIT
read -r -t 20 display <"$fifo"
export DISPLAY=":$display"
"$@"
