#!/usr/bin/env bash
# Builds a Debian 12 guest for the sleep tests with debootstrap, from the
# Debian mirror that apt is configured with, and prints the directory that
# holds it: root.img (raw ext4), vmlinuz, initrd.img and accel (the qemu
# accelerator its kernel boots with here). The guest is cached under
# /var/cache/voltrun-tests/guest/, keyed by its package list and by the
# files it is made of, so that it is built once per machine.
#   build_image.sh PROGRAM     (the program, for the Qt libraries it needs)
# Exits 77, with the reason, where it cannot be built here.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program="$1"
cache="${VOLTRUN_TEST_CACHE:-/var/cache/voltrun-tests}/guest"

skip() { echo "skipped: $*" >&2; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "building the guest image needs root (debootstrap, file ownership)"
for tool in debootstrap mkfs.ext4 qemu-system-x86_64 dpkg-query; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs it)"
done

# The first mirror that serves bookworm itself, from deb822 sources or
# from one-line entries.
mirror_from_apt() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         {
           uris = ""; suites = ""; types = ""
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^URIs:/) uris = substr($i, 6)
             if ($i ~ /^Suites:/) suites = " " substr($i, 8) " "
             if ($i ~ /^Types:/) types = " " substr($i, 7) " "
           }
           if (types ~ / deb / && suites ~ / bookworm /) { split(uris, u, " "); print u[1]; exit }
         }' "$file"
  done
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    sed -nE 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+bookworm[[:space:]].*/\2/p'
}
mirror="$(mirror_from_apt | sed -n 1p)"
[ -n "$mirror" ] || skip "no Debian 12 mirror in apt's sources"

# The packages of the libraries the program links to directly, so that the
# guest has the Qt runtime of this build; apt brings what they depend on.
library_packages() {
  local library path
  for library in $(readelf -d "$program" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p'); do
    path="$(ldd "$program" | awk -v name="$library" '$1 == name { print $3 } $1 ~ "/" name "$" { print $1 }')"
    [ -n "$path" ] || { echo "cannot find $library for $program" >&2; exit 1; }
    dpkg-query -S "*/$(basename "$(readlink -f "$path")")" | sed -E 's/:.*//; s/, /\n/g'
  done | sed -E 's/:amd64$//' | sort -u
}

packages=(
  linux-image-amd64 systemd systemd-sysv udev libpam-systemd dbus dbus-user-session polkitd
  sudo procps xvfb openbox xdotool x11-utils fonts-dejavu-core fonts-liberation
  $(library_packages)
)
key="$( { printf '%s\n' "${packages[@]}" | sort -u; cat "$0" "$here"/inside/*; } | sha256sum | cut -c1-16)"
image="$cache/$key"

mkdir -p "$cache"
exec 8>"$cache/.lock"
# One build at a time; a second caller waits and then finds it built.
flock -w 1200 8 || { echo "another build of the guest image holds $cache/.lock" >&2; exit 1; }
if [ -f "$image/ready" ]; then
  touch "$image/ready"
  echo "$image"
  exit 0
fi

work="$(mktemp -d "$cache/.build.XXXXXX")"
root="$work/root"
cleanup() {
  local mount
  # debootstrap leaves its mounts behind when it fails half-way.
  for mount in $(awk -v r="$root" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount -l "$mount" || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

timeout 20 /usr/lib/apt/apt-helper download-file "$mirror/dists/bookworm/Release" "$work/Release" >/dev/null 2>&1 ||
  skip "the Debian mirror $mirror does not answer"

started=$SECONDS
echo "building the guest image from $mirror (${#packages[@]} packages)" >&2
list="$(IFS=,; echo "${packages[*]}")"
timeout 1200 debootstrap --variant=minbase --include="$list" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  [ -f "$root/debootstrap/debootstrap.log" ] && tail -n 30 "$root/debootstrap/debootstrap.log" >&2
  exit 1
}

# The system: no network, the disks qemu gives it, a user logged in on tty1.
echo voltrun-guest >"$root/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 voltrun-guest\n' >"$root/etc/hosts"
cat >"$root/etc/fstab" <<'EOF'
/dev/vda / ext4 defaults 0 0
/dev/vdb none swap sw 0 0
EOF
chroot "$root" useradd --create-home --uid 1000 --shell /bin/bash tester
mkdir -p "$root/etc/systemd/system/getty@tty1.service.d"
cat >"$root/etc/systemd/system/getty@tty1.service.d/autologin.conf" <<'EOF'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin tester --noclear %I $TERM
EOF
# What a user may not do without a password, the case does through sudo:
# sleep ignoring the locks, and set the clock.
echo 'tester ALL=(root) NOPASSWD: ALL' >"$root/etc/sudoers.d/tester"
chmod 0440 "$root/etc/sudoers.d/tester"
# Timers that would wake the guest to look for the network it has not.
for unit in apt-daily.timer apt-daily-upgrade.timer dpkg-db-backup.timer e2scrub_all.timer fstrim.timer; do
  ln -sf /dev/null "$root/etc/systemd/system/$unit"
done
install -D -m 0755 "$here/inside/run_case.sh" "$root/usr/local/lib/voltrun-guest/run_case.sh"
install -D -m 0755 "$here/inside/mark_sleep.sh" "$root/usr/lib/systemd/system-sleep/voltrun-guest"
cat >>"$root/home/tester/.profile" <<'EOF'
# The sleep test's case, in this session on tty1; the kernel line names it.
if [ "$(tty)" = /dev/tty1 ] && grep -q 'voltrun.case=' /proc/cmdline; then
  exec /usr/local/lib/voltrun-guest/run_case.sh
fi
EOF
chroot "$root" apt-get clean
rm -rf "$root/var/lib/apt/lists/"*

mkdir "$work/image"
cp "$(ls "$root"/boot/vmlinuz-* | tail -n 1)" "$work/image/vmlinuz"
cp "$(ls "$root"/boot/initrd.img-* | tail -n 1)" "$work/image/initrd.img"
mkfs.ext4 -q -F -L voltrun-guest -d "$root" "$work/image/root.img" 3G >&2

# Debian's kernel hangs under KVM on some hosts whose KVM runs only kernels
# built for them: use KVM only where this kernel shows that it boots with it.
accel=tcg
if [ -w /dev/kvm ]; then
  probe="$work/kvm-probe.log"
  timeout 30 qemu-system-x86_64 -accel kvm -cpu host -m 256 -display none -no-reboot -nic none \
    -kernel "$work/image/vmlinuz" -initrd "$work/image/initrd.img" \
    -append "console=ttyS0 panic=-1 rdinit=/voltrun-no-such-init" -serial "file:$probe" >/dev/null 2>&1 || true
  grep -q 'Kernel panic' "$probe" 2>/dev/null && accel=kvm
fi
echo "$accel" >"$work/image/accel"
echo "guest image built in $((SECONDS - started)) s, accelerator $accel" >&2

mv "$work/image" "$image"
touch "$image/ready"
# Images of other package lists or scripts, unused for a week.
find "$cache" -mindepth 2 -maxdepth 2 -name ready -mtime +7 -printf '%h\n' | xargs -r rm -rf
echo "$image"
