#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command beside a fake systemd: a private dbus-daemon with its own small
# configuration and python3-dbusmock serving fake_systemd.py on it. The command sees the
# bus in VESTREL_SERVICE_BUS; both processes are stopped by their ids when it ends.
# Usage: with-fake-systemd.sh COMMAND [ARGUMENTS...]   (exits with the command's status)
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/fake-systemd.XXXXXX)
bus_pid=""
mock_pid=""

stop_all() {
  if [ -n "$mock_pid" ]; then kill "$mock_pid" 2>/dev/null; wait "$mock_pid" 2>/dev/null; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null; wait "$bus_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

fail() {
  echo "with-fake-systemd: $1" >&2
  [ -s "$work/mock.log" ] && sed 's/^/  mock: /' "$work/mock.log" >&2
  exit 1
}

cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF

dbus-daemon --nofork --print-address --config-file="$work/bus.conf" >"$work/address" 2>"$work/bus.log" &
bus_pid=$!
for _ in $(seq 100); do
  [ -s "$work/address" ] && break
  kill -0 "$bus_pid" 2>/dev/null || fail "dbus-daemon did not start: $(cat "$work/bus.log")"
  sleep 0.05
done
address=$(head -n1 "$work/address")
[ -n "$address" ] || fail "dbus-daemon printed no address"

# Debian's python3 has dbusmock; another python3 first on PATH may not.
DBUS_SYSTEM_BUS_ADDRESS="$address" /usr/bin/python3 -m dbusmock --system \
  -t "$here/fake_systemd.py" -l "$work/mock.log" >/dev/null 2>>"$work/mock.log" &
mock_pid=$!
ready=""
for _ in $(seq 200); do
  if dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.systemd1 2>/dev/null |
     grep -q "boolean true"; then
    ready=1
    break
  fi
  kill -0 "$mock_pid" 2>/dev/null || fail "dbusmock did not start"
  sleep 0.05
done
[ -n "$ready" ] || fail "dbusmock did not take its bus name"

export VESTREL_SERVICE_BUS="$address"
export FAKE_SYSTEMD_LOG="$work/mock.log"
"$@"
status=$?
exit $status
