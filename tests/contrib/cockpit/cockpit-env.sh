#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command beside cockpit-ws with a local session on 127.0.0.1 that
# serves the Vestrel page from the source tree over a sandboxed store, with
# the build tree's vestrelctl and vsreg first on the bridge's PATH. Meant to
# run inside with-fake-systemd.sh and with-smtp-listeners.sh. The command
# finds the page's address in VS_COCKPIT_URL, the shell's in
# VS_COCKPIT_SHELL, the sandbox in VS_WORK; cockpit-ws (and with it the
# bridge) is stopped by its process id when the command ends. With
# VS_COCKPIT_USER set (run as root), cockpit-ws and the bridge run as that
# user (created when missing, as tests/run-unprivileged.sh does), so the
# page meets the store's rights as that user; the command stays root.
# Usage: cockpit-env.sh VESTRELCTL VSREG ODBC_CONNECT_HELPER SOURCE_DIR COMMAND [ARGUMENTS...]
set -u
ctl=$1 vsreg=$2 helper=$3 source=$4
shift 4
ws=/usr/lib/cockpit/cockpit-ws
for need in "$ws" /usr/bin/cockpit-bridge /usr/bin/chromium /usr/bin/chromedriver; do
    [ -x "$need" ] || { echo "cockpit-env: $need is not installed" >&2; exit 77; }
done
/usr/bin/python3 -c 'import selenium' 2>/dev/null || { echo "cockpit-env: python3-selenium is not installed" >&2; exit 77; }

work=$(mktemp -d /tmp/cockpit-vestrel-XXXXXX)
ws_pid=""
stop_all() {
    if [ -n "$ws_pid" ]; then kill "$ws_pid" 2>/dev/null; wait "$ws_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# The sandbox: store, user and system settings, unixODBC's files, runtime dir.
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/etc
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/user.odbc.ini
export XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
# No session bus: nothing (chromium, the bridge) may start one and leave it running.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
mkdir -p "$VESTREL_SYSTEM_DIR" "$ODBCSYSINI" "$work/bin" "$XDG_DATA_HOME/cockpit"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# The real SQLite driver with one system data source; the scrambling key.
printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n' \
    > "$ODBCSYSINI/odbcinst.ini"
printf '[shop]\nDriver=SQLite3\nDescription=The shop\nDatabase=%s/shop.db\n' "$work" > "$ODBCSYSINI/odbc.ini"
touch "$ODBCINI"
printf '[Settings]\nScrambleKey=1A2B3C4D\n' > "$VESTREL_SYSTEM_DIR/vestrel.conf"
# The page as the package installs it, its files from the source tree.
cp -r "$source/contrib/cockpit/vestrel" "$XDG_DATA_HOME/cockpit/vestrel"
# vestrelctl finds the connection helper of Verify beside itself.
cp "$ctl" "$work/bin/vestrelctl"
ln -s "$helper" "$work/bin/vestrel-odbc-connect"
ln -s "$vsreg" "$work/bin/vsreg"
export PATH=$work/bin:$PATH
export VS_WORK=$work

# The server's service in the tests' fake systemd (with-fake-systemd.sh), stopped.
if [ -n "${VESTREL_SERVICE_BUS:-}" ] && [ -n "${FAKE_SYSTEMD_LOG:-}" ]; then
    dbus-send --bus="$VESTREL_SERVICE_BUS" --print-reply --dest=org.freedesktop.systemd1 \
        /org/freedesktop/systemd1 org.freedesktop.DBus.Mock.AddUnit \
        string:vestrel.service string:loaded string:inactive string:dead string: >/dev/null ||
        { echo "cockpit-env: the fake systemd took no unit" >&2; exit 1; }
fi

as_user=()
if [ -n "${VS_COCKPIT_USER:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "cockpit-env: VS_COCKPIT_USER needs root" >&2; exit 77; }
    id -u "$VS_COCKPIT_USER" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$VS_COCKPIT_USER" 2>/dev/null ||
        id -u "$VS_COCKPIT_USER" >/dev/null
    chmod 0755 "$work"
    mkdir -p "$XDG_CONFIG_HOME"
    chown -R "$VS_COCKPIT_USER" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
    as_user=(env HOME=/nonexistent USER="$VS_COCKPIT_USER" LOGNAME="$VS_COCKPIT_USER"
             setpriv --reuid="$VS_COCKPIT_USER" --regid="$VS_COCKPIT_USER" --init-groups --)
fi

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as_user[@]}" "$ws" --local-session=cockpit-bridge -a 127.0.0.1 -p "$port" >"$work/ws.log" 2>&1 &
ws_pid=$!
for _ in $(seq 200); do
    /usr/bin/python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" 2>/dev/null && break
    kill -0 "$ws_pid" 2>/dev/null || { echo "cockpit-env: cockpit-ws ended:" >&2; cat "$work/ws.log" >&2; exit 1; }
    sleep 0.05
done
export VS_COCKPIT_SHELL=http://127.0.0.1:$port/
export VS_COCKPIT_URL=http://127.0.0.1:$port/cockpit/@localhost/vestrel/index.html
"$@"
status=$?
if [ "$status" != 0 ] && [ -s "$work/ws.log" ]; then sed 's/^/  cockpit-ws: /' "$work/ws.log" | tail -20 >&2; fi
exit $status
