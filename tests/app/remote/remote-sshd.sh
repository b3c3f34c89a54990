#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vestrel-admin administering 127.0.0.1 through a real OpenSSH server that
# this script starts (tests/fakes/ssh/sshd-env.sh), one case per run:
#   remote-sshd.sh CASE VESTREL_ADMIN VSREG
# Cases: sheet (the far store's values shown and written back on OK),
# nothing-listening (the unreachable-machine box). Exits 77 when sshd cannot
# run here.
set -euo pipefail
case_name=$1 admin=$2 vsreg=$3
here=$(cd "$(dirname "$0")" && pwd)
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'
tab=$'\t'

. "$here/../../fakes/ssh/sshd-env.sh"
status=0
start_sshd "$vsreg" || status=$?
[ "$status" -eq 0 ] || exit "$status"
# start_sshd exported VESTREL_SSH (its wrapper) and the local store in $work.

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work/run VESTREL_SYSTEM_DIR=$work/local-etc
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export VESTREL_TEST_MESSAGE_LOG=$work/boxes VESTREL_TEST_EVENT_LOG=$work/events VESTREL_TEST_BUTTONS=1
# The Server tab's buttons; unixODBC's files in the sandbox too (the Data
# Sources page reads them).
export VESTREL_TEST_TAB=1 ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/user.odbc.ini

fail() { echo "FAIL: $*" >&2; exit 1; }
far() { VESTREL_REGISTRY_DIR=$work/remote-registry XDG_CONFIG_HOME=$work/remote-config "$vsreg" "$@"; }
run_admin() {
  VESTREL_TEST_CLOSE_SHEET=ok timeout 60 "$admin" "$@" 2>"$work/stderr" ||
    fail "vestrel-admin $* ended with $?: $(cat "$work/stderr")"
}

case $case_name in
sheet)
  far add "$root\\Server" /v MaxRequests /d 25 /f >/dev/null
  far add "$root\\Server" /v LimitTime /d 0 /f >/dev/null
  run_admin -r 127.0.0.1
  [ "$(cat "$work/events" 2>/dev/null)" = "sheet-shown Vestrel Administrator - 127.0.0.1
buttons 1046=off 1047=off 1048=off" ] || fail "events: $(cat "$work/events" 2>/dev/null)"
  [ ! -e "$work/boxes" ] || fail "boxes: $(cat "$work/boxes")"
  # OK wrote back what the page read on the far side, and the defaults.
  far query "$root\\Server" >"$work/server.txt"
  for expected in "LimitRequests REG_SZ 1" "MaxRequests REG_SZ 25" "LimitTime REG_SZ 0" "MaxSeconds REG_SZ 60"; do
    awk '{ print $1, $2, $3 }' "$work/server.txt" | grep -qxF "$expected" || fail "far store: $(cat "$work/server.txt")"
  done
  [ ! -e "$VESTREL_REGISTRY_DIR" ] || fail "the local store was touched: $(ls -A "$VESTREL_REGISTRY_DIR")"
  ;;
nothing-listening)
  message=" Please verify that you have specified a valid network\\nmachine name and that you have the required permissions\\nto remotely administer the machine."
  status=0
  TEST_PORT=$(free_port) VESTREL_TEST_CLOSE_SHEET=ok timeout 60 "$admin" -r 127.0.0.1 2>"$work/stderr" || status=$?
  [ "$status" -eq 1 ] || fail "vestrel-admin ended with $status, not 1: $(cat "$work/stderr")"
  grep -q '^vestrel-admin: Cannot connect to the registry of 127.0.0.1: .*[Cc]onnection refused' "$work/stderr" ||
    fail "standard error: $(cat "$work/stderr")"
  # ssh's own reason is also the box's detail.
  expected="Vestrel Administrator${tab}exclamation${tab}ok${tab}no-owner${tab}Unable to connect to remote computer 127.0.0.1.\\n\\n$message${tab}$(sed 's/^vestrel-admin: //' "$work/stderr")"
  [ "$(cat "$work/boxes" 2>/dev/null)" = "$expected" ] || fail "boxes: $(cat "$work/boxes" 2>/dev/null)"
  [ ! -e "$work/events" ] || fail "a sheet was shown: $(cat "$work/events")"
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "ok: $case_name"
