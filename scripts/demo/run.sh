#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the administrator of build directory BUILD on the demo machine:
#   run.sh BUILD [ADMINISTRATOR ARGUMENTS...]
# The machine is the directory $VESTREL_DEMO_MACHINE (default ./demo-machine
# in the source tree), made on the first run: its configuration store seeded
# from demo-config.reg, its system directory, its own unixODBC files (the
# SQLite driver registered there and one data source on a small SQLite file),
# the mail tree, the logs, a runtime, cache and temporary directory. Nothing
# outside it and BUILD is written. Removing the directory resets the machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
machine=$(realpath -m "${VESTREL_DEMO_MACHINE:-$here/../../demo-machine}")
vsreg=$build/tools/vsreg/vsreg
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'

# The desktop's Wayland socket and session bus stay reachable when the
# runtime directory becomes the machine's own.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  case ${WAYLAND_DISPLAY:-} in "" | /*) ;; *) export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ;; esac
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  fi
fi
# No session bus: none is started for the demo (it would outlive it).
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=$machine/run/no-session-bus}

export VESTREL_REGISTRY_DIR=$machine/registry VESTREL_SYSTEM_DIR=$machine/etc
export XDG_CONFIG_HOME=$machine/config XDG_CACHE_HOME=$machine/cache XDG_DATA_HOME=$machine/share
export XDG_STATE_HOME=$machine/state XDG_RUNTIME_DIR=$machine/run TMPDIR=$machine/tmp
export ODBCSYSINI=$machine/odbc ODBCINI=$machine/odbc/user.odbc.ini
unset ODBCINSTINI ODBCSEARCH
mkdir -p "$VESTREL_REGISTRY_DIR" "$VESTREL_SYSTEM_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" \
  "$XDG_STATE_HOME" "$TMPDIR" "$ODBCSYSINI" "$machine/data" "$machine/logs" \
  "$machine/mail/LOG" "$machine/mail/SPOOL" "$machine/mail/UNDELIVR"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
touch "$machine/mail/LOG/ERRORS.LOG" "$machine/mail/LOG/MESSAGES.LOG"

if [ ! -f "$VESTREL_SYSTEM_DIR/vestrel.conf" ]; then
  key=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
  printf '[Settings]\nScrambleKey=%s\nServiceUnit=vestrel.service\nDefaultUserOdbcIni=%s\n' \
    "$key" "$ODBCSYSINI/default-user.odbc.ini" >"$VESTREL_SYSTEM_DIR/vestrel.conf"
elif ! grep -q '^DefaultUserOdbcIni=' "$VESTREL_SYSTEM_DIR/vestrel.conf"; then
  # A machine an older demo made: its default profile is the machine's own too.
  printf 'DefaultUserOdbcIni=%s\n' "$ODBCSYSINI/default-user.odbc.ini" >>"$VESTREL_SYSTEM_DIR/vestrel.conf"
fi
if [ ! -f "$ODBCSYSINI/odbcinst.ini" ]; then
  driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -n 1)
  [ -n "$driver" ] || { echo "The SQLite ODBC driver (Debian package libsqliteodbc) is not installed." >&2; exit 1; }
  printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=%s\nSetup=%s\n' "$driver" "$driver" \
    >"$ODBCSYSINI/odbcinst.ini"
  printf '[VestrelDemo]\nDescription=The demo machine'"'"'s sample database\nDriver=SQLite3\nDatabase=%s\n' \
    "$machine/data/demo.sqlite" >"$ODBCSYSINI/odbc.ini"
  : >"$ODBCINI"
fi
if [ ! -f "$machine/data/demo.sqlite" ]; then
  sqlite3 "$machine/data/demo.sqlite" <<'SQL'
CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price NUMERIC NOT NULL);
INSERT INTO products (name, price) VALUES ('Teapot', 24.50), ('Cup', 6.00), ('Saucer', 4.25);
SQL
fi
if [ ! -f "$VESTREL_REGISTRY_DIR/machine.db" ]; then
  "$vsreg" import "$here/demo-config.reg"
  # Names of this machine and this build.
  "$vsreg" add "$root\\Logging" /v LogFilePath /d "$machine/logs" /f
  "$vsreg" add "$root\\Mail" /v BaseDirectory /d "$machine/mail" /f
  "$vsreg" add "$root\\CustomTags\\VSX_HELLO" /v LibraryPath /d "$build/app/libvshellotag.so" /f
fi

echo "Demo machine: $machine"
"$vsreg" query "$root" /s
echo "To reset the demo machine, end the administrator and remove its directory: rm -rf '$machine'"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/app/vestrel-admin" "$@"
fi
# No display to show the window on: start it offscreen, let it show the sheet
# once and close it with Cancel, so the run ends by itself.
echo "No display (DISPLAY is not set): starting the administrator offscreen once."
events=$TMPDIR/events
rm -f "$events"
QT_QPA_PLATFORM=offscreen VESTREL_TEST_EVENT_LOG=$events VESTREL_TEST_CLOSE_SHEET=cancel \
  "$build/app/vestrel-admin-test" "$@"
sed 's/^/vestrel-admin: /' "$events"
rm -f "$events"
echo "Set DISPLAY (or run under xvfb-run) to work in the window."
