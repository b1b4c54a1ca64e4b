#!/usr/bin/env bash
# Builds the .deb, installs it with apt as a user would, starts the
# installed program in a fresh X server, closes it, and removes again what
# it installed. Only as root in CI: it changes the machine's packages.
set -euo pipefail
build="$1" close_window="$2" with_xvfb="$3"
if [ "$(id -u)" -ne 0 ] || [ "${CI:-}" != true ]; then
  echo "skipped: needs root and CI=true" >&2
  exit 77
fi
if dpkg-query -W -f='${Status}' voltrun 2>/dev/null | grep -q 'install ok installed'; then
  echo "voltrun is already installed here; not touching it" >&2
  exit 1
fi

work="$(mktemp -d)"
packages_before="$work/before"
dpkg-query -W -f='${Package}\n' | sort >"$packages_before"
cleanup() {
  local added
  added="$(comm -13 "$packages_before" <(dpkg-query -W -f='${Package}\n' | sort))"
  if [ -n "$added" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y --purge -qq $added >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb="$(echo "$work"/voltrun_*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libqt6widgets6 fonts-dejavu-core fonts-liberation; do
  [[ "$depends" == *"$needed"* ]] || { echo "Depends lacks $needed: $depends" >&2; exit 1; }
done

export DEBIAN_FRONTEND=noninteractive
if ! ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1; then apt-get update -qq; fi
apt-get install -y -qq "$deb" >/dev/null

home="$work/home"
mkdir "$home"
HOME="$home" LC_ALL=C "$with_xvfb" bash -c '
  /usr/bin/voltrun & pid=$!
  timeout 20 xdotool search --sync --onlyvisible --pid $pid >/dev/null || { echo "no window" >&2; kill $pid; exit 1; }
  "$0" $pid || { kill $pid; exit 1; }
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null && sleep 0.1; done
  kill -0 $pid 2>/dev/null && { echo "installed voltrun did not close" >&2; kill -9 $pid; exit 1; }
  wait $pid && status=0 || status=$?
  [ $status -eq 0 ] || echo "installed voltrun ended with $status" >&2
  exit $status' "$close_window"
