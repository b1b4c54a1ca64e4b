#!/usr/bin/env bash
# Installs the build to a fresh prefix and checks that what lands there makes
# a desktop program: the files, the icon sizes, the entry and the man page;
# and no Debian package's own files, which only a package carries.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expected="bin/voltrun
share/applications/voltrun.desktop
share/doc/voltrun/README.md
share/doc/voltrun/docs/buses.md
share/doc/voltrun/docs/layout.md
share/doc/voltrun/docs/packaging.md
share/doc/voltrun/docs/recording-file.md
share/doc/voltrun/docs/screen-reader.md
share/doc/voltrun/docs/screenshot.png
share/doc/voltrun/docs/sleep-lock.md
share/doc/voltrun/docs/testing.md
share/icons/hicolor/16x16/apps/voltrun.png
share/icons/hicolor/32x32/apps/voltrun.png
share/icons/hicolor/48x48/apps/voltrun.png
share/icons/hicolor/scalable/apps/voltrun.svg
share/man/man1/voltrun.1.gz
share/metainfo/example.c_seed_4b479b3b.voltrun.metainfo.xml"
actual="$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"
if [ "$actual" != "$expected" ]; then
  echo "installed files differ from the expected list:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi

failed=0
fail() { echo "$*" >&2; failed=1; }

[ -x "$prefix/bin/voltrun" ] || fail "bin/voltrun is not executable"
for size in 16 32 48; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/voltrun.png"
  file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon: $(file -b "$icon")"
done

entry="$prefix/share/applications/voltrun.desktop"
desktop-file-validate "$entry" || fail "installed desktop entry does not validate"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
icon_name="$(sed -n 's/^Icon=//p' "$entry")"
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name names no installed program"
ls "$prefix"/share/icons/hicolor/*/apps/"$icon_name".png >/dev/null 2>&1 || fail "Icon=$icon_name names no installed icon"

warnings="$(zcat "$prefix/share/man/man1/voltrun.1.gz" | groff -man -ww -z 2>&1)"
[ -z "$warnings" ] || fail "man page: $warnings"
exit "$failed"
