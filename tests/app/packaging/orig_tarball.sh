#!/usr/bin/env bash
# The orig tarball as scripts/orig-tarball makes it from a commit: without
# debian/, the same bytes twice, and a tree that configures on its own.
set -euo pipefail
source="$1"
# A tree unpacked from a source package has no history to make it from.
if ! git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  echo "skipped: $source is not a git work tree" >&2
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The tree as it stands, committed or not: a commit of it, or HEAD.
ref="$(git -C "$source" stash create 2>/dev/null || true)"
ref="${ref:-HEAD}"
mkdir "$work/1" "$work/2"
tarball="$("$source/scripts/orig-tarball" "$ref" "$work/1")"
"$source/scripts/orig-tarball" "$ref" "$work/2" >/dev/null
cmp "$tarball" "$work/2/$(basename "$tarball")" || { echo "two tarballs of one commit differ" >&2; exit 1; }
# Listed to a file: a grep -q that ends early breaks tar's pipe, which
# pipefail would take for no debian/.
if tar -tJf "$tarball" >"$work/listing" && grep -q '^[^/]*/debian/' "$work/listing"; then
  echo "the orig tarball holds debian/" >&2
  exit 1
fi
tar -C "$work" -xJf "$tarball"
tree="$(echo "$work"/voltrun-*/)"
cmake -S "$tree" -B "$work/build" -DVOLTRUN_TESTS=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; echo "the orig tarball's tree does not configure" >&2; exit 1; }
# A Debian build names its version: the usual forms of this one pass, another is refused.
version="$(basename "$tree")" version="${version#voltrun-}"
for debian in "1:$version+dfsg-1" "$version-1~bpo12+1"; do
  cmake -S "$tree" -B "$work/build" -DVOLTRUN_DEBIAN_VERSION="$debian" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; echo "Debian version $debian refused" >&2; exit 1; }
done
if cmake -S "$tree" -B "$work/build" -DVOLTRUN_DEBIAN_VERSION="$version.1-1" >"$work/configure.log" 2>&1; then
  echo "Debian version $version.1-1 taken for $version" >&2
  exit 1
fi
