#!/usr/bin/env bash
# Builds the package as Debian's builders do, in a clean chroot of a Debian
# release (debootstrap --variant=buildd), and installs the result in a
# second one.
#   clean_chroot.sh SUITE check SOURCE: the README's install commands,
#     word for word, as a user with sudo: build-dep, a binary build that
#     runs the test suite, the install; then the source package from the
#     same tree, which the test run must have left clean.
#   clean_chroot.sh SUITE nocheck SOURCE: the source package, made from
#     the orig tarball of scripts/orig-tarball and debian/, then unpacked
#     with dpkg-source and built under the nocheck profile, as a buildd
#     builds it.
# SUITE is bookworm, trixie or unstable. Then the release's own lintian
# --pedantic on the .changes and the .deb; in a fresh chroot the .deb alone
# with --no-install-recommends, voltrun --version, and the package's
# autopkgtests.
# The base chroots and the downloaded packages stay in VOLTRUN_CHROOT_CACHE
# (/var/cache/voltrun-tests/chroot) for the next run on this machine.
set -euo pipefail
suite="$1" mode="$2" source="$3"
cache="${VOLTRUN_CHROOT_CACHE:-/var/cache/voltrun-tests/chroot}"
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null || ! command -v unshare >/dev/null; then
  echo "skipped: needs root, debootstrap and unshare" >&2
  exit 77
fi
case "$suite/$mode" in bookworm/check | bookworm/nocheck | trixie/check | trixie/nocheck | unstable/check | unstable/nocheck) ;;
*) echo "usage: $0 bookworm|trixie|unstable check|nocheck SOURCE" >&2; exit 2 ;;
esac

# The first Debian mirror that the machine's apt sources name for bookworm,
# in one-line or deb822 form.
mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && awk '$1 == "deb" && $0 ~ / bookworm( |$)/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && awk 'BEGIN { RS = ""; FS = "\n" }
      /(^|\n)Suites:[^\n]* bookworm( |\n|$)/ && /(^|\n)Types:[^\n]*deb( |\n|$)/ {
        for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) { split($i, f, " "); print f[2]; exit } }' "$file"
  done
}
url="$(mirror | head -n 1)"
[ -n "$url" ] || { echo "no bookworm mirror in /etc/apt/sources.list(.d)" >&2; exit 1; }

# One base per release, made once: a second test waits for the first to
# make it.
mkdir -p "$cache/archives-$suite/partial"
exec 8>"$cache/$suite.lock"
flock 8
if [ ! -d "$cache/$suite" ]; then
  rm -rf "$cache/$suite.new"
  debootstrap --variant=buildd --cache-dir="$cache/archives-$suite" "$suite" "$cache/$suite.new" "$url" \
    >"$cache/debootstrap-$suite.log" 2>&1 || { tail -n 30 "$cache/debootstrap-$suite.log" >&2; exit 1; }
  rm -f "$cache/$suite.new"/var/cache/apt/archives/*.deb
  mv "$cache/$suite.new" "$cache/$suite"
fi
flock -u 8

work="$(mktemp -d /var/tmp/voltrun-chroot.XXXXXX)"
# VOLTRUN_CHROOT_KEEP=1 keeps the chroots of a failed run to look into.
# Each run downloads into an archive directory of its own, which no other
# run's apt locks, begun with links to what earlier runs left in the cache;
# what it adds goes back there.
archives="$work/archives"
mkdir -p "$archives/partial"
find "$cache/archives-$suite" -maxdepth 1 -name '*.deb' -exec cp -l -t "$archives" {} + 2>/dev/null ||
  find "$cache/archives-$suite" -maxdepth 1 -name '*.deb' -exec cp -t "$archives" {} +
keep_downloads() {
  local deb kept
  for deb in "$archives"/*.deb; do
    kept="$cache/archives-$suite/${deb##*/}"
    [ -f "$deb" ] && [ ! -e "$kept" ] || continue
    # Whole or not at all, for a run that starts meanwhile.
    ln "$deb" "$kept" 2>/dev/null || { cp "$deb" "$kept.part" && mv -f "$kept.part" "$kept"; } || true
  done
}
trap 'status=$?; keep_downloads; if [ $status -ne 0 ] && [ -n "${VOLTRUN_CHROOT_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi' EXIT

# A copy of the base with the machine's apt sources (the mirror alone for
# another release) and name service.
fresh_root() {
  local root="$work/$1"
  cp -a "$cache/$suite" "$root"
  rm -f "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/*
  if [ "$suite" = bookworm ]; then
    cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
    cp /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
  else
    echo "deb $url $suite main" >"$root/etc/apt/sources.list"
    # A mirror may serve a snapshot of unstable, whose Release has expired.
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99voltrun-snapshot"
  fi
  cp /etc/resolv.conf "$root/etc/"
  # The downloads land in the cache, as root: the cache's files are root's.
  echo 'APT::Sandbox::User "root";' >"$root/etc/apt/apt.conf.d/99voltrun-cache"
  chroot "$root" useradd --create-home builder
}

# Runs a command in a chroot, in mount and PID namespaces of its own: what
# it mounts and starts ends with it, whatever it leaves. And, but for apt,
# in a network namespace with only a loopback, as Debian's builders build:
# X servers and buses of the same number, whose abstract sockets live in
# the network namespace, are then the chroot's own, not another's.
in_root() {
  local root="$work/$1" net=(--net); shift
  [ "${NETWORK:-}" = host ] && net=()
  unshare --mount --pid "${net[@]}" --fork --kill-child -- bash -c '
    set -e
    root="$1"; archives="$2"; shift 2
    ip link set lo up
    mount --make-rprivate /
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"' \
    in_root "$root" "$archives" "$@"
}

apt_in() {
  local root="$1"; shift
  NETWORK=host in_root "$root" env DEBIAN_FRONTEND=noninteractive "$@"
}

as_builder() {
  local root="$1"; shift
  in_root "$root" runuser -u builder -- env HOME=/home/builder DEB_BUILD_OPTIONS="$build_options" "$@"
}

logged() {
  local log="$work/$1.log"; shift
  if ! "$@" >"$log" 2>&1; then
    grep -A 4 '^CMake Error' "$log" >&2 || true
    tail -n 60 "$log" >&2
    cp "$log" "$cache/last-failure-$suite-$mode.log"
    echo "$* failed: the last lines of its output are above, all of it in $cache/last-failure-$suite-$mode.log" >&2
    exit 1
  fi
}

version="$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)"
upstream="$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version | sed 's/^[0-9]*://; s/-[^-]*$//')"
tree_name="voltrun-$upstream"

fresh_root build
apt_in build apt-get update -qq
# The tree as it stands, committed or not: a commit of it, or HEAD.
ref="$(git -C "$source" stash create 2>/dev/null || true)"
ref="${ref:-HEAD}"
"$source/scripts/orig-tarball" "$ref" "$work/build/home/builder"
git -C "$source" archive --prefix="$tree_name/" "$ref" | tar -C "$work/build/home/builder" -xf -
chroot "$work/build" chown -R builder: /home/builder

arch="$(dpkg --print-architecture)"
# As many jobs as the machine has cores, at most four.
jobs="${VOLTRUN_CHROOT_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}"
base_packages="$(grep -c '^Package:' "$cache/$suite/var/lib/dpkg/status")"
installed() { in_root "$1" dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii'; }
case "$mode" in
check)
  build_options="parallel=$jobs"
  logged build-dep apt_in build bash -c "cd /home/builder/$tree_name && apt-get build-dep -y -qq ./"
  echo "build-dep brought $(($(installed build) - base_packages)) packages to the $base_packages of the base"
  # A font directory newer than its cache, as a chroot may have it, makes
  # fontconfig write a cache below the home of whatever runs.
  stale="$(ls -d "$work"/build/usr/share/fonts/X11/Type1 "$work"/build/usr/share/fonts/*/* 2>/dev/null | head -n 1)"
  [ -n "$stale" ] || { echo "build-dep brought no fonts" >&2; exit 1; }
  touch "$stale"
  logged sudo apt_in build apt-get install -y -qq --no-install-recommends sudo
  echo 'builder ALL=(ALL) NOPASSWD: ALL' >"$work/build/etc/sudoers.d/builder"
  # The README's commands, in its own words, answered as its reader would.
  readme="$(awk '/^## Install/ { on = 1 } on && /^```sh/ { block = 1; next } block && /^```/ { exit } block' "$source/README.md" |
    sed 's/[[:space:]]*#.*$//')"
  [ -n "$readme" ] || { echo "README.md's Install section has no sh block" >&2; exit 1; }
  echo "$readme" >"$work/build/home/builder/readme.sh"
  logged readme as_builder build bash -c "cd ~/$tree_name && set -ex && . ../readme.sh" < <(yes)
  logged source as_builder build bash -c "cd ~/$tree_name && dpkg-buildpackage -us -uc -S"
  changes="/home/builder/voltrun_${version}_source.changes /home/builder/voltrun_${version}_$arch.changes"
  ;;
nocheck)
  build_options="nocheck parallel=$jobs"
  logged build-dep apt_in build bash -c "cd /home/builder/$tree_name && apt-get build-dep -y -qq -P nocheck ./"
  echo "build-dep brought $(($(installed build) - base_packages)) packages to the $base_packages of the base"
  logged source as_builder build bash -c "cd ~/$tree_name && dpkg-buildpackage -us -uc -S -Pnocheck"
  logged unpack as_builder build bash -c "mkdir ~/unpacked && cd ~/unpacked && dpkg-source -x ../voltrun_$version.dsc"
  started=$(date +%s)
  logged build as_builder build bash -c "cd ~/unpacked/$tree_name && dpkg-buildpackage -us -uc -b -Pnocheck"
  echo "the binary build took $(($(date +%s) - started)) s"
  in_root build bash -c "mv /home/builder/unpacked/*.deb /home/builder/unpacked/*.changes /home/builder/unpacked/*.buildinfo /home/builder/"
  changes="/home/builder/voltrun_${version}_source.changes /home/builder/voltrun_${version}_$arch.changes"
  ;;
esac
echo "the base chroot takes $(du -sh "$cache/$suite" | cut -f1), the build chroot after the build $(du -sh "$work/build" | cut -f1)"

# lintian as the builds do it, in the build chroot.
logged lintian-install apt_in build apt-get install -y -qq --no-install-recommends lintian
deb="$(cd "$work/build/home/builder" && echo voltrun_"$version"_*.deb)"
suppressed="$("$(dirname "$0")/lintian_age_tags" "$suite")"
logged lintian as_builder build lintian --pedantic --fail-on error,warning,info,pedantic --suppress-tags "$suppressed" \
  $changes "/home/builder/$deb"

fresh_root install
cp "$work/build/home/builder/$deb" "$work/install/tmp/"
apt_in install apt-get update -qq
logged install apt_in install apt-get install -y -qq --no-install-recommends "/tmp/$deb"
said="$(in_root install voltrun --version)"
[ "$said" = "voltrun $upstream" ] || { echo "voltrun --version says \"$said\", not voltrun $upstream" >&2; exit 1; }
# The autopkgtest's own dependencies, then the test as autopkgtest runs it.
test_depends="$(sed -n 's/^Depends: *//p' "$source/debian/tests/control" | tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^@$' | tr '\n' ' ')"
logged test-depends apt_in install apt-get install -y -qq --no-install-recommends $test_depends
cp -r "$source/debian/tests" "$work/install/tmp/tests"
chroot "$work/install" useradd --create-home tester
for test in $(sed -n 's/^Tests: *//p' "$source/debian/tests/control"); do
  mkdir -m 1777 "$work/install/tmp/$test"
  logged "autopkgtest-$test" in_root install runuser -u tester -- \
    env HOME=/home/tester AUTOPKGTEST_TMP="/tmp/$test" "/tmp/tests/$test"
  echo "autopkgtest $test passed"
done
echo "built and installed $deb in clean $suite chroots ($mode)"
