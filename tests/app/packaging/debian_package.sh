#!/usr/bin/env bash
# Builds the Debian package from debian/ with dpkg-buildpackage, in clean
# copies of the source tree outside it, as a packager would.
#   source SOURCE BUILD: the source package and the binaries; lintian on
#     the .changes finds no error and no warning, and the .deb holds what
#     the one CPack makes from BUILD holds.
#   reproducible SOURCE: two binary builds, in trees of different paths,
#     file dates and umasks, give the same .debs byte for byte.
# The test suite is not run inside these builds (nocheck): the suite that
# runs this is that test run.
set -euo pipefail
mode="$1" source="$2" build="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export DEB_BUILD_OPTIONS="nocheck parallel=8" DEB_BUILD_PROFILES=nocheck
# The dates in the package are those of the last commit, as a caller who
# builds a release would set them.
if epoch="$(git -C "$source" log -1 --format=%ct 2>/dev/null)"; then
  export SOURCE_DATE_EPOCH="$epoch"
fi
version="$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)"
upstream="${version%-*}"

# The files git knows and those it does not ignore, as they stand in the
# working tree; the copies get the time of copying as their dates.
clean_tree() {
  local tree="$1"
  mkdir -p "$tree"
  if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | tar -C "$tree" -xmf -
  else
    tar -C "$source" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$tree" -xmf -
  fi
}

built() {
  local log="$1"; shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "dpkg-buildpackage failed: the last lines of its output are above" >&2
    return 1
  fi
}

case "$mode" in
source)
  tree="$work/voltrun-$upstream"
  clean_tree "$tree"
  tar -C "$work" --exclude="voltrun-$upstream/debian" --sort=name --owner=0 --group=0 --numeric-owner \
    -cJf "$work/voltrun_$upstream.orig.tar.xz" "voltrun-$upstream"
  (cd "$tree" && built "$work/build.log" dpkg-buildpackage -us -uc)
  changes="$(echo "$work"/voltrun_"$version"_*.changes)"
  # The hardening is dpkg-buildflags' alone: each command names each of its
  # flags once, and no compile undoes its choice of fortify level.
  compiles="$(grep -E '(c\+\+|g\+\+).* -c ' "$work/build.log")" || { echo "no compile line in the build log" >&2; exit 1; }
  for flag in -fstack-protector-strong -D_FORTIFY_SOURCE=2 -D_FORTIFY_SOURCE=3 -Wl,-z,relro -Wl,-z,now; do
    twice="$(grep -c -- "$flag .*$flag" "$work/build.log")" || true
    [ "$twice" -eq 0 ] || { echo "$twice commands name $flag twice" >&2; exit 1; }
  done
  if grep -q -- '-U_FORTIFY_SOURCE' <<<"$compiles"; then echo "a compile undoes dpkg-buildflags' fortify level" >&2; exit 1; fi
  grep -q -- '-fstack-protector-strong' <<<"$compiles" || { echo "the compiles lack dpkg-buildflags' flags" >&2; exit 1; }
  # The bench programs are never installed, so a package build leaves them out.
  if grep -q 'bench/CMakeFiles' "$work/build.log"; then echo "the package build builds bench/" >&2; exit 1; fi
  # lintian says so when it runs as root, as CI does; that is no finding.
  suppressed="$("$(dirname "$0")/lintian_age_tags" "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")")"
  lintian --fail-on error,warning --suppress-tags "$suppressed" "$changes" 2> >(grep -v 'running with root privileges' >&2)

  ls "$work"/voltrun-dbgsym_"$version"_*.deb >/dev/null || { echo "no -dbgsym package" >&2; exit 1; }
  deb="$(echo "$work"/voltrun_"$version"_*.deb)"
  mkdir "$work/cpack"
  (cd "$work/cpack" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) ||
    { cat "$work/cpack/cpack.log" >&2; exit 1; }
  cpack_deb="$(echo "$work"/cpack/voltrun_*.deb)"
  # Names, modes and owners of the files, and the fields that describe the
  # package, dependencies in any order; sizes and the binary's bytes differ
  # with the build flags.
  describe() {
    dpkg-deb -c "$1" | awk '$6 != "./" { print $1, $2, $6 }'
    for field in Package Version Architecture Maintainer Section Description; do
      echo "$field: $(dpkg-deb -f "$1" "$field")"
    done
    dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//' | sort
  }
  if ! diff <(describe "$cpack_deb") <(describe "$deb") >"$work/differences"; then
    echo "the package from debian/ differs from CPack's (< CPack, > debian/):" >&2
    cat "$work/differences" >&2
    exit 1
  fi
  ;;
reproducible)
  for run in 1 2; do
    tree="$work/$run/tree-$RANDOM"
    clean_tree "$tree"
    [ "$run" = 1 ] && mask=022 || mask=002
    (umask "$mask" && cd "$tree" && built "$work/build-$run.log" dpkg-buildpackage -us -uc -b)
    sleep 1
  done
  debs=0
  for deb in "$work"/1/*.deb; do
    name="$(basename "$deb")"
    cmp "$deb" "$work/2/$name" || { echo "$name differs between two builds" >&2; exit 1; }
    debs=$((debs + 1))
  done
  [ "$debs" -ge 2 ] || { echo "expected the package and its -dbgsym, found $debs .deb" >&2; exit 1; }
  ;;
*)
  echo "usage: $0 source SOURCE BUILD | reproducible SOURCE" >&2
  exit 2
  ;;
esac
