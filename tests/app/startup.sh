#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of vestrel-admin as whole processes, one case per run:
#   startup.sh CASE VESTREL_ADMIN VSREG INSTANCE_PROBE
# Cases: single-instance, other-display (on two Xvfb servers; exit 77 without
# Xvfb), remote-title, missing-root, unreachable-machine, corrupt-store,
# read-only-hive and outside-the-groups (as an unprivileged user; exit 77 when
# not root), under-xvfb (on a real X server; exit 77 without xvfb-run),
# information-options.
# Every machine lives in a temporary directory; every process this script starts
# is stopped by its id.
set -euo pipefail
case_name=$1 admin=$2 vsreg=$3 probe=$4
here=$(cd "$(dirname "$0")" && pwd)
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'

work=$(mktemp -d /tmp/vs-startup-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export QT_QPA_PLATFORM=offscreen
# No session bus: nothing may start one for the test and leave it running.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
# No box ever waits for an answer (the Server page may report a machine's own
# service manager); cases that check boxes name their own file.
export VESTREL_TEST_MESSAGE_LOG=$work/boxes
export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# unixODBC's files in the sandbox (the Data Sources page reads them).
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/user.odbc.ini
# Points the registry, user and system directories at machine $1.
use_machine() {
  export VESTREL_REGISTRY_DIR=$work/$1/registry XDG_CONFIG_HOME=$work/$1/config VESTREL_SYSTEM_DIR=$work/$1/etc
}
use_machine local

fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to 15 s for a line of file $1 matching the fixed text $2.
wait_for() {
  for _ in $(seq 300); do
    grep -qxF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line '$2' in $1: $(cat "$1" 2>/dev/null)"
}
# Runs the administrator to its end (at most 20 s), closing the sheet with $1.
run_admin() {
  local close=$1
  shift
  VESTREL_TEST_CLOSE_SHEET=$close timeout 20 "$admin" "$@" || fail "vestrel-admin $* ended with $?"
}
# Runs the administrator to its end, which must be a failed start-up (status 1).
run_failing_admin() {
  local status=0
  VESTREL_TEST_CLOSE_SHEET=cancel timeout 20 "$admin" "$@" || status=$?
  [ "$status" -eq 1 ] || fail "vestrel-admin $* ended with $status, not 1"
}

handed_over="vestrel-admin: already running on this display; brought its window to the front."
# Starts an X server, stopped by its id at the end; its display number goes
# to display[$1].
declare -A display
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -ardelay 3600000 -screen 0 1024x768x24 3>"$work/xvfb-$1.display" 2>"$work/xvfb-$1.log" &
  pids+=($!)
  for _ in $(seq 300); do
    grep -q '^[0-9]*$' "$work/xvfb-$1.display" 2>/dev/null && break
    sleep 0.05
  done
  display[$1]=$(cat "$work/xvfb-$1.display")
  [ -n "${display[$1]}" ] || fail "Xvfb did not start: $(cat "$work/xvfb-$1.log")"
}

case $case_name in
single-instance)
  VESTREL_TEST_EVENT_LOG=$work/first.events "$admin" &
  pids+=($!)
  wait_for "$work/first.events" "sheet-shown Vestrel Administrator"
  # Later starts, local or remote, must not read the command line nor touch a registry.
  use_machine other
  for args in "" "-r SERVER1"; do
    VESTREL_TEST_EVENT_LOG=$work/second.events VESTREL_TEST_MESSAGE_LOG=$work/second.messages \
      timeout 10 "$admin" $args 2>"$work/second.stderr" || fail "second start ($args) ended with $?"
    [ "$(cat "$work/second.stderr")" = "$handed_over" ] || fail "second start ($args) said: $(cat "$work/second.stderr")"
  done
  [ ! -e "$work/second.events" ] || fail "a second sheet was shown: $(cat "$work/second.events")"
  [ ! -e "$work/second.messages" ] || fail "the second start reported: $(cat "$work/second.messages")"
  [ ! -e "$work/other" ] || fail "the second start touched its registry"
  [ "$(grep -cxF activated "$work/first.events")" -eq 2 ] || fail "first window: $(cat "$work/first.events")"
  kill -0 "${pids[0]}" || fail "the first administrator ended"
  ;;
other-display)
  command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }
  # One administrator offscreen, one on each of two X servers: each display
  # has its own; a start on the first X server (named with its screen) hands over.
  VESTREL_TEST_EVENT_LOG=$work/offscreen.events "$admin" &
  pids+=($!)
  wait_for "$work/offscreen.events" "sheet-shown Vestrel Administrator"
  for x in a b; do
    start_xvfb "$x"
    DISPLAY=:${display[$x]} QT_QPA_PLATFORM=xcb VESTREL_TEST_EVENT_LOG=$work/$x.events "$admin" 2>"$work/$x.stderr" &
    pids+=($!)
    wait_for "$work/$x.events" "sheet-shown Vestrel Administrator"
  done
  DISPLAY=:${display[a]}.0 QT_QPA_PLATFORM=xcb VESTREL_TEST_EVENT_LOG=$work/again.events \
    timeout 20 "$admin" 2>"$work/again.stderr" || fail "the second start on the first X server ended with $?"
  [ "$(cat "$work/again.stderr")" = "$handed_over" ] || fail "second start said: $(cat "$work/again.stderr")"
  [ ! -e "$work/again.events" ] || fail "a second sheet on one display: $(cat "$work/again.events")"
  wait_for "$work/a.events" activated
  for log in offscreen b; do
    ! grep -qxF activated "$work/$log.events" || fail "the administrator on display $log was activated"
  done
  for pid in "${pids[@]}"; do kill -0 "$pid" || fail "an administrator ended"; done
  ;;
remote-title)
  "$probe" serve "Vestrel Administrator - SERVER1" >"$work/probe.out" &
  pids+=($!)
  wait_for "$work/probe.out" "listening"
  VESTREL_TEST_EVENT_LOG=$work/admin.events run_admin cancel
  grep -qxF "sheet-shown Vestrel Administrator" "$work/admin.events" || fail "no sheet: $(cat "$work/admin.events")"
  ! grep -qxF activated "$work/probe.out" || fail "the remote-titled window was activated"
  ;;
missing-root)
  run_admin cancel
  for key in 'HKLM\SOFTWARE' 'HKLM\SOFTWARE\Pellory' 'HKLM\SOFTWARE\Pellory\Vestrel' "$root"; do
    "$vsreg" query "$key" >/dev/null || fail "$key was not created"
  done
  # Levels that exist are kept as they are.
  use_machine partial
  "$vsreg" add 'HKLM\SOFTWARE\Pellory' /v Keep /d yes /f >/dev/null
  run_admin ok
  "$vsreg" query 'HKLM\SOFTWARE\Pellory' /v Keep | grep -q 'Keep *REG_SZ *yes' || fail "a value was lost"
  "$vsreg" query "$root\\Server" /v MaxRequests | grep -q 'MaxRequests *REG_SZ *15' || fail "no Server values after OK"
  ;;
unreachable-machine)
  tab=$'\t'
  message=" Please verify that you have specified a valid network\\nmachine name and that you have the required permissions\\nto remotely administer the machine."
  # No ssh program to reach SERVER1 with (tests/app/remote has the other cases);
  # the box's detail and standard error carry the connection's own reason.
  reason="Cannot connect to the registry of SERVER1: cannot start $work/no-such-ssh: No such file or directory"
  for option in -r --remote; do
    rm -f "$work/messages"
    VESTREL_SSH=$work/no-such-ssh VESTREL_TEST_MESSAGE_LOG=$work/messages VESTREL_TEST_EVENT_LOG=$work/events \
      run_failing_admin $option '\\SERVER1' 2>"$work/stderr"
    expected="Vestrel Administrator${tab}exclamation${tab}ok${tab}no-owner${tab}Unable to connect to remote computer SERVER1.\\n\\n$message${tab}$reason"
    [ "$(cat "$work/messages")" = "$expected" ] || fail "$option messages: $(cat "$work/messages")"
    [ "$(cat "$work/stderr")" = "vestrel-admin: $reason" ] || fail "$option stderr: $(cat "$work/stderr")"
    [ ! -e "$work/events" ] || fail "a sheet was shown"
  done
  ;;
corrupt-store)
  mkdir -p "$VESTREL_REGISTRY_DIR"
  printf 'not a store\n' >"$VESTREL_REGISTRY_DIR/machine.db"
  VESTREL_TEST_MESSAGE_LOG=$work/messages VESTREL_TEST_EVENT_LOG=$work/events run_failing_admin 2>/dev/null
  tab=$'\t'
  expected="Vestrel Administrator${tab}exclamation${tab}ok${tab}no-owner${tab}A problem was encountered trying to access the system registry. Error number 1009 occurred.${tab}The configuration store file $VESTREL_REGISTRY_DIR/machine.db is not a valid store: it is damaged or is not a store at all."
  [ "$(cat "$work/messages")" = "$expected" ] || fail "messages: $(cat "$work/messages")"
  [ ! -e "$work/events" ] || fail "a sheet was shown"
  ;;
read-only-hive)
  [ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
  chmod 0755 "$work"
  "$vsreg" add "$root\\Server" /v MaxRequests /d 25 /f >/dev/null
  chmod -R go+rX,go-w "$work/local"
  install -d -o vsunpriv -m 0700 "$work/user-run" "$work/user-config" 2>/dev/null ||
    { bash "$here/../run-unprivileged.sh" true; install -d -o vsunpriv -m 0700 "$work/user-run" "$work/user-config"; }
  install -m 0666 /dev/null "$work/messages"
  install -m 0666 /dev/null "$work/events"
  XDG_RUNTIME_DIR=$work/user-run XDG_CONFIG_HOME=$work/user-config \
    VESTREL_TEST_MESSAGE_LOG=$work/messages VESTREL_TEST_EVENT_LOG=$work/events VESTREL_TEST_CLOSE_SHEET=ok \
    timeout 20 bash "$here/../run-unprivileged.sh" "$admin" 2>/dev/null && fail "vestrel-admin ended with 0"
  tab=$'\t'
  expected="Vestrel Administrator${tab}exclamation${tab}ok${tab}no-owner${tab}A problem was encountered trying to access the system registry. Error number 5 occurred - Access denied to registry key (probably due to security constraints).${tab}Access to the configuration store file $VESTREL_REGISTRY_DIR/machine.db was denied to this user."
  [ "$(cat "$work/messages")" = "$expected" ] || fail "messages: $(cat "$work/messages")"
  [ ! -s "$work/events" ] || fail "the sheet opened: $(cat "$work/events")"
  "$vsreg" query "$root\\Server" /v MaxRequests | grep -q 'MaxRequests *REG_SZ *25' || fail "the hive changed"
  ;;
outside-the-groups)
  # A store set up like the installation's, with the system groups staff
  # (may change it) and adm (may read it, through the ACL): a user in
  # neither is told which group each needs, by the administrator's box and
  # by vsreg's error line.
  [ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
  "$vsreg" add "$root\\Server" /v MaxRequests /d 25 /f >/dev/null
  chmod 0755 "$work" "$work/local"
  chgrp -R staff "$work/local/registry"
  chmod 2770 "$work/local/registry"
  chmod 0660 "$work/local/registry"/machine.db*
  setfacl -m g:adm:r-x "$work/local/registry"
  setfacl -m g:adm:r-- "$work/local/registry"/machine.db*
  install -d -o vsunpriv -m 0700 "$work/user-run" "$work/user-config" 2>/dev/null ||
    { bash "$here/../run-unprivileged.sh" true; install -d -o vsunpriv -m 0700 "$work/user-run" "$work/user-config"; }
  install -m 0666 /dev/null "$work/messages"
  install -m 0666 /dev/null "$work/events"
  XDG_RUNTIME_DIR=$work/user-run XDG_CONFIG_HOME=$work/user-config \
    VESTREL_TEST_MESSAGE_LOG=$work/messages VESTREL_TEST_EVENT_LOG=$work/events VESTREL_TEST_CLOSE_SHEET=ok \
    timeout 20 bash "$here/../run-unprivileged.sh" "$admin" 2>/dev/null && fail "vestrel-admin ended with 0"
  hint="hanging the store needs membership in the group staff, reading it membership in adm or staff; a new membership counts from the next login"
  tab=$'\t'
  expected="Vestrel Administrator${tab}exclamation${tab}ok${tab}no-owner${tab}A problem was encountered trying to access the system registry. Error number 5 occurred - Access denied to registry key (probably due to security constraints).${tab}Access to the configuration store file $VESTREL_REGISTRY_DIR/machine.db was denied to this user. C$hint."
  [ "$(cat "$work/messages")" = "$expected" ] || fail "messages: $(cat "$work/messages")"
  [ ! -s "$work/events" ] || fail "the sheet opened: $(cat "$work/events")"
  for command in "query $root\\Server" "add $root\\Server /v MaxRequests /d 26 /f"; do
    out=$(XDG_CONFIG_HOME=$work/user-config bash "$here/../run-unprivileged.sh" "$vsreg" $command 2>&1) &&
      fail "vsreg $command worked"
    grep -qF "error 5 (access is denied; hive file $VESTREL_REGISTRY_DIR/machine.db; c$hint)" <<<"$out" ||
      fail "vsreg $command: $out"
  done
  "$vsreg" query "$root\\Server" /v MaxRequests | grep -q 'MaxRequests *REG_SZ *25' || fail "the hive changed"
  ;;
under-xvfb)
  command -v xvfb-run >/dev/null || { echo "no xvfb-run: skipped"; exit 77; }
  # xvfb-run starts its own X server and stops it when the program ends.
  VESTREL_TEST_EVENT_LOG=$work/events VESTREL_TEST_CLOSE_SHEET=ok QT_QPA_PLATFORM=xcb \
    timeout 60 xvfb-run -a -s "-screen 0 1024x768x24 -ardelay 3600000" "$admin" 2>"$work/stderr" || fail "vestrel-admin under Xvfb ended with $?: $(cat "$work/stderr")"
  [ "$(cat "$work/events")" = "sheet-shown Vestrel Administrator" ] || fail "events: $(cat "$work/events")"
  "$vsreg" query "$root\\Server" /v MaxSeconds | grep -q 'MaxSeconds *REG_SZ *60' || fail "no Server values after OK"
  ;;
information-options)
  # Printed and ended before the single-instance check, without a display.
  VESTREL_TEST_EVENT_LOG=$work/first.events "$admin" &
  pids+=($!)
  wait_for "$work/first.events" "sheet-shown Vestrel Administrator"
  env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$admin" --version >"$work/version" ||
    fail "--version ended with $?"
  grep -qxE 'vestrel-admin [0-9]+(\.[0-9]+)*.*' "$work/version" || fail "version: $(cat "$work/version")"
  env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$admin" --help >"$work/help" ||
    fail "--help ended with $?"
  grep -q '^Usage: vestrel-admin \[-r MACHINE | --remote MACHINE\]$' "$work/help" || fail "help: $(cat "$work/help")"
  ! grep -qxF activated "$work/first.events" || fail "the running administrator was activated"
  [ ! -e "$work/boxes" ] || fail "a box was shown: $(cat "$work/boxes")"
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "ok: $case_name"
