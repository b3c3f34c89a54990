#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The first load of the Vestrel page in the web console with a store of
# COUNT mappings and an odbc.ini of COUNT data sources (default 1,000 each),
# beside the console's own Services page listing UNITS services (default
# 150) of a systemd stand-in (cockpit_systemd.py on a private system bus),
# in the same run, alternating, ROUNDS loads of each (default 10) in one
# headless chromium. Prints the median of each and their ratio.
#
# usage: bench/cockpit-page.sh BUILD_DIR [COUNT] [ROUNDS] [UNITS]
set -euo pipefail
build=$(realpath "$1")
count=${2:-1000}
rounds=${3:-10}
units=${4:-150}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
work=$(mktemp -d /tmp/vs-cockpit-bench-XXXXXX)
bus_pid="" mock_pid=""
stop_all() {
    if [ -n "$mock_pid" ]; then kill "$mock_pid" 2>/dev/null || true; wait "$mock_pid" 2>/dev/null || true; fi
    if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; wait "$bus_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap stop_all EXIT

cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --nofork --print-address --config-file="$work/bus.conf" > "$work/address" 2>/dev/null &
bus_pid=$!
for _ in $(seq 100); do [ -s "$work/address" ] && break; sleep 0.05; done
address=$(head -n1 "$work/address")
DBUS_SYSTEM_BUS_ADDRESS=$address /usr/bin/python3 -m dbusmock --system -t "$here/cockpit_systemd.py" \
    -p "{\"units\": $units}" > /dev/null 2> "$work/mock.log" &
mock_pid=$!
for _ in $(seq 200); do
    dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.systemd1 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.05
done
# The console's bridge and vestrelctl both see the stand-in.
export DBUS_SYSTEM_BUS_ADDRESS=$address VESTREL_SERVICE_BUS=$address
bash "$top/tests/contrib/cockpit/cockpit-env.sh" "$build/tools/vestrelctl/vestrelctl" "$build/tools/vsreg/vsreg" \
    "$build/platform/odbc/vestrel-odbc-connect" "$top" \
    /usr/bin/python3 "$here/cockpit_page_bench.py" "$count" "$rounds" "$units"
