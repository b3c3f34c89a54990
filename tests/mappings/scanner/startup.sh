#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scanner notification of start-up, with vestrel-admin copied into a
# temporary server directory, one case per run:
#   startup.sh CASE VESTREL_ADMIN_TEST VSREG FIXTURE_SCANNER
# Cases: notified (all four marker files and libvssrvscan.so beside the
# program), incomplete (one marker file missing), not-located (the markers but
# no scanner library), configured-path (ServerScanDLL names a full path).
set -euo pipefail
case_name=$1 admin=$2 vsreg=$3 fixture=$4
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'

work=$(mktemp -d /tmp/vs-scan-startup-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/etc
export VESTREL_TEST_MESSAGE_LOG=$work/boxes VESTREL_TEST_EVENT_LOG=$work/events
export VS_SCANNER_RECORD=$work/record
fail() { echo "FAIL: $*" >&2; exit 1; }

server=$work/srv/bin
mkdir -p "$server" "$work/logs" "$work/etc"
cp "$admin" "$server/vestrel-admin"
for marker in libisvs.so libisvsfilt.so libnsvs.so libwsvs.so; do : >"$server/$marker"; done
"$vsreg" add "$root\\Logging" /v LogFilePath /d "$work/logs" /f >/dev/null

case $case_name in
notified) cp "$fixture" "$server/libvssrvscan.so" ;;
incomplete)
  cp "$fixture" "$server/libvssrvscan.so"
  rm "$server/libnsvs.so"
  ;;
not-located) ;;
configured-path)
  mkdir "$work/lib"
  cp "$fixture" "$work/lib/scanner-2.so"
  "$vsreg" add "$root\\Server" /v ServerScanDLL /d "$work/lib/scanner-2.so" /f >/dev/null
  ;;
*) fail "unknown case $case_name" ;;
esac

VESTREL_TEST_CLOSE_SHEET=cancel timeout 20 "$server/vestrel-admin" || fail "vestrel-admin ended with $?"
grep -qxF "sheet-shown Vestrel Administrator" "$work/events" || fail "no sheet: $(cat "$work/events" 2>/dev/null)"

log=$work/logs/SERVSCAN.LOG
case $case_name in
notified | configured-path)
  [ "$(cat "$work/record" 2>/dev/null)" = "$server" ] || fail "the entry got: $(cat "$work/record" 2>/dev/null)"
  [ ! -e "$log" ] || fail "logged: $(cat "$log")"
  ;;
incomplete)
  [ ! -e "$work/record" ] || fail "the entry was called: $(cat "$work/record")"
  [ ! -e "$log" ] || fail "logged: $(cat "$log")"
  ;;
not-located)
  [ ! -e "$work/record" ] || fail "the entry was called"
  [ "$(wc -l <"$log")" -eq 1 ] || fail "not one line: $(cat "$log")"
  grep -qE '^"Error","TID=[0-9]+","[0-9/]{8}","[0-9:]{8}","The library file '\''libvssrvscan.so'\'' could not be located."$' "$log" ||
    fail "line: $(cat "$log")"
  ;;
esac
echo "ok: $case_name"
