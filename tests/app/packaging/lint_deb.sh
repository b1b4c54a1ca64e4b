#!/usr/bin/env bash
# Builds the .deb and holds it to what Debian asks of a package: lintian
# finds no error and no warning, and the AppStream metadata it ships, by
# which software centres list the program, validates. Built under a umask
# that lets the group write and with no SOURCE_DATE_EPOCH, and again a
# second later under another umask, it gives the same bytes.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

package() {
  mkdir -p "$work/$1"
  (cd "$work/$1" && umask "$2" && env -u SOURCE_DATE_EPOCH cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) ||
    { cat "$work/$1/cpack.log" >&2; exit 1; }
}
package first 002
sleep 1
package second 022
deb="$(echo "$work"/first/voltrun_*.deb)"
cmp "$deb" "$work"/second/voltrun_*.deb || { echo "two packages of the same build differ" >&2; exit 1; }

# lintian says so when it runs as root, as CI does; that is no finding.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)

# The tree, not the file alone, so that the desktop entry it launches is
# checked to be in the package too.
dpkg-deb -x "$deb" "$work/tree"
ls "$work"/tree/usr/share/metainfo/*.metainfo.xml >/dev/null || { echo "the package ships no AppStream metadata" >&2; exit 1; }
appstreamcli validate-tree --no-net "$work/tree"
