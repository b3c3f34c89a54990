#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vsreg with the operating system's rights: an unprivileged user reads a
# machine hive it may not write; every write fails with 5 on one error line,
# and an import spanning a writable and a read-only hive says what was applied.
# Usage: unprivileged.sh VSREG. Skipped (77) when not run as root.
set -euo pipefail
vsreg=$1
here=$(cd "$(dirname "$0")" && pwd)
runner=$here/../../run-unprivileged.sh
[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
bash "$runner" true  # creates the unprivileged user

work=$(mktemp -d /tmp/vsreg-unpriv-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/user-config
"$vsreg" add 'HKLM\Software\Fixed' /v v /d root-wrote
find "$VESTREL_REGISTRY_DIR" -type f -exec chmod 0644 {} +
chmod 0755 "$VESTREL_REGISTRY_DIR"
mkdir -p "$XDG_CONFIG_HOME"
chown vsunpriv: "$XDG_CONFIG_HOME"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs vsreg as the user; expects exit status $1 and stderr $2 (exactly).
expect() {
  local status=$1 err=$2; shift 2
  local got=0
  bash "$runner" "$vsreg" "$@" >"$work/out" 2>"$work/err" || got=$?
  [ "$got" -eq "$status" ] || fail "vsreg $*: exit $got, expected $status ($(cat "$work/err"))"
  [ "$(cat "$work/err")" = "$err" ] || fail "vsreg $*: stderr '$(cat "$work/err")', expected '$err'"
  [ "$(wc -l <"$work/err")" -eq "$([ -n "$err" ] && echo 1 || echo 0)" ] || fail "vsreg $*: not one line"
}

denied="error 5 (access is denied; hive file $work/registry/machine.db)"
expect 0 '' query 'HKLM\Software\Fixed'
grep -q 'root-wrote' "$work/out" || fail "query output: $(cat "$work/out")"
expect 1 "vsreg: HKLM\\Software\\Fixed: $denied" add 'HKLM\Software\Fixed' /v w /d x
expect 1 "vsreg: HKLM\\Software\\Fixed: $denied" delete 'HKLM\Software\Fixed' /f
expect 0 '' add 'HKCU\Mine' /v m /d 1

printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Imported]\n"a"="1"\n\n[HKEY_LOCAL_MACHINE\\Software\\Fixed]\n"v"="changed"\n' \
  >"$work/two-hives.reg"
chmod 0644 "$work/two-hives.reg"
expect 1 "vsreg: $work/two-hives.reg: HKLM (already applied: HKCU): $denied" import "$work/two-hives.reg"
expect 0 '' query 'HKCU\Imported' /v a
expect 0 '' query 'HKLM\Software\Fixed' /v v
grep -q 'root-wrote' "$work/out" || fail "the read-only hive changed: $(cat "$work/out")"
# An odbc.ini the user may not change: the error line names that file, not
# the store's hive.
mkdir "$work/odbc"
chmod 0755 "$work/odbc"
printf '[Sales]\nDriver=SQLite3\n' >"$work/odbc/odbc.ini"
chmod 0644 "$work/odbc/odbc.ini"
ini_denied="error 5 (access is denied; $work/odbc/odbc.ini cannot be changed by this user)"
ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/user.odbc.ini \
  expect 1 "vsreg: HKLM\\Software\\ODBC\\ODBC.INI\\Sales: $ini_denied" \
  add 'HKLM\Software\ODBC\ODBC.INI\Sales' /v Database /d /srv/sales.db
echo "vsreg unprivileged: ok"
