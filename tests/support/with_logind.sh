#!/usr/bin/env bash
# Runs a command in a mount namespace of its own, with a tmpfs on
# /run/systemd, so that the real systemd-logind that the command starts
# keeps its state there and never meets the machine's. Its drop-in there
# leaves the virtual terminals alone. Exits 77 (skipped) where no mount
# namespace can be made: that needs root, or CAP_SYS_ADMIN.
set -euo pipefail
if [ "${VOLTRUN_LOGIND_NAMESPACE:-}" != 1 ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "with_logind.sh: skipped: no mount namespace can be made here (needs root or CAP_SYS_ADMIN)" >&2
    exit 77
  fi
  VOLTRUN_LOGIND_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi
mkdir -p /run/systemd
mount -t tmpfs -o mode=755 voltrun-tests /run/systemd
mkdir -p /run/systemd/logind.conf.d
printf '[Login]\nNAutoVTs=0\nReserveVT=0\n' >/run/systemd/logind.conf.d/voltrun-tests.conf
export VOLTRUN_LOGIND_NAMESPACE
exec "$@"
