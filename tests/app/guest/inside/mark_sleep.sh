#!/bin/sh
# systemd-sleep runs this just before the kernel sleeps ("pre") and once it
# has resumed ("post"); the sleep test's case reads the two moments here.
mkdir -p /run/voltrun-guest
date +%s.%N >"/run/voltrun-guest/$1.new"
chmod a+r "/run/voltrun-guest/$1.new"
mv "/run/voltrun-guest/$1.new" "/run/voltrun-guest/$1"
