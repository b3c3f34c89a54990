#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo machine touches nothing outside its directory and the build:
#   demo-machine.sh SOURCE BUILD
# With an administrator of this user already running offscreen, the demo runs
# once offscreen (it ends by itself) and once on an Xvfb server (its window is
# awaited, then it is stopped by its id). /etc/odbc.ini, /etc/odbcinst.ini, a
# temporary HOME holding its own ~/.odbc.ini, the caller's runtime and
# temporary directories and the source tree's demo files are compared before
# and after.
set -euo pipefail
source=$1 build=$2
work=$(mktemp -d /tmp/vs-demo-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
export HOME=$work/home XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
printf '[Mine]\nDriver=SQLite3\nDatabase=%s/mine.sqlite\n' "$HOME" >"$HOME/.odbc.ini"
unset ODBCSYSINI ODBCINI ODBCINSTINI VESTREL_DEMO_MACHINE
machine=$work/machine

# What lies outside the demo machine and the build.
state() {
  sha256sum /etc/odbc.ini /etc/odbcinst.ini 2>&1
  for dir in "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"; do
    find "$dir" -printf '%p %y %m %s\n' | sort
    find "$dir" -type f -exec sha256sum {} + | sort
  done
  # The source tree's demo files and default machine (other tests may write
  # elsewhere in the tree meanwhile).
  git -C "$source" status --porcelain -- scripts 2>/dev/null || true
  ls -la "$source/demo-machine" 2>&1 || true
}

# The administrator already running, as this user, on another display.
VESTREL_REGISTRY_DIR=$work/other/registry XDG_CONFIG_HOME=$work/other/config VESTREL_SYSTEM_DIR=$work/other/etc \
  VESTREL_TEST_EVENT_LOG=$work/running.events "$build/app/vestrel-admin-test" 2>/dev/null &
pids+=($!)
for _ in $(seq 300); do grep -q sheet-shown "$work/running.events" 2>/dev/null && break; sleep 0.05; done
grep -qxF "sheet-shown Vestrel Administrator" "$work/running.events" || fail "the first administrator did not start"
state >"$work/before"

# Offscreen: the demo shows its sheet once and ends; the reset line comes first.
env -u DISPLAY -u WAYLAND_DISPLAY VESTREL_DEMO_MACHINE=$machine timeout 60 \
  bash "$source/scripts/demo/run.sh" "$build" >"$work/offscreen.out" 2>&1 || fail "the demo ended with $?: $(cat "$work/offscreen.out")"
reset="To reset the demo machine, end the administrator and remove its directory: rm -rf '$machine'"
reset_line=$(grep -nxF "$reset" "$work/offscreen.out" | cut -d: -f1)
sheet_line=$(grep -nxF "vestrel-admin: sheet-shown Vestrel Administrator" "$work/offscreen.out" | cut -d: -f1)
[ -n "$reset_line" ] && [ -n "$sheet_line" ] && [ "$reset_line" -lt "$sheet_line" ] ||
  fail "output: $(cat "$work/offscreen.out")"

# Its data source works through unixODBC and its own files.
echo 'SELECT name FROM products WHERE id = 1;' |
  HOME=$work/isql ODBCSYSINI=$machine/odbc ODBCINI=$machine/odbc/user.odbc.ini isql -b VestrelDemo >"$work/isql.out" 2>&1 ||
  fail "the demo data source: $(cat "$work/isql.out")"
grep -q '| Teapot' "$work/isql.out" || fail "the demo data source holds: $(cat "$work/isql.out")"
grep -qx "BaseDirectory    REG_SZ    $machine/mail" <(VESTREL_REGISTRY_DIR=$machine/registry "$build/tools/vsreg/vsreg" \
  query 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Mail' /v BaseDirectory | sed 's/^ *//') || fail "no mail tree of its own"

# On an X server: the real program's window, stopped by its id.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 3 -nolisten tcp -ardelay 3600000 -screen 0 1024x768x24 3>"$work/xvfb.display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 300); do grep -q '^[0-9]*$' "$work/xvfb.display" 2>/dev/null && break; sleep 0.05; done
  display=:$(cat "$work/xvfb.display")
  [ "$display" != : ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  DISPLAY=$display QT_QPA_PLATFORM=xcb VESTREL_DEMO_MACHINE=$machine \
    bash "$source/scripts/demo/run.sh" "$build" >"$work/x.out" 2>&1 &
  pids+=($!)
  DISPLAY=$display timeout 30 xdotool search --sync --onlyvisible --name '^Vestrel Administrator$' >/dev/null ||
    fail "no demo window on the X server: $(cat "$work/x.out")"
  kill "${pids[-1]}"
  wait "${pids[-1]}" 2>/dev/null || true
  grep -qxF "$reset" "$work/x.out" || fail "no reset line: $(cat "$work/x.out")"
else
  echo "no Xvfb or xdotool: the demo ran offscreen only"
fi
! grep -qxF activated "$work/running.events" || fail "the demo activated the administrator already running"

state >"$work/after"
diff "$work/before" "$work/after" || fail "the demo changed something outside its machine and the build"
echo "ok: the demo machine kept to itself"
