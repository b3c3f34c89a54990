#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vestrelctl as a user who may read the machine hive but not write it: the
# command ends with status 5 and says so, in JSON too, and nothing is written.
# Usage: core-unprivileged.sh VESTRELCTL VSREG. Skipped (77) when not run as root.
set -uo pipefail
ctl=$1 vsreg=$2
here=$(cd "$(dirname "$0")" && pwd)
runner=$here/../../run-unprivileged.sh
[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
bash "$runner" true || exit 1  # creates the unprivileged user
work=$(mktemp -d /tmp/vestrelctl-unpriv-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/user-config VESTREL_SYSTEM_DIR=$work/system
mkdir -p "$VESTREL_SYSTEM_DIR" "$XDG_CONFIG_HOME"
"$ctl" set server MaxRequests=20 >/dev/null || { echo "FAIL: set as root"; exit 1; }
find "$VESTREL_REGISTRY_DIR" -type f -exec chmod 0644 {} +
chmod 0755 "$VESTREL_REGISTRY_DIR"
chown vsunpriv: "$XDG_CONFIG_HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for args in "set server MaxRequests=30" "show server"; do
    out=$(bash "$runner" "$ctl" --json $args 2>"$work/err"); rc=$?
    [ "$rc" = 5 ] || fail "'$args' without write access: status $rc ($(cat "$work/err"))"
    status=$(printf '%s' "$out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["error"]["status"])') || status=none
    [ "$status" = 5 ] || fail "'$args': JSON $out"
    grep -q 'Access denied' "$work/err" || fail "'$args': $(cat "$work/err")"
done
"$vsreg" query 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server' /v MaxRequests | grep -q ' 20$' ||
    fail "the value changed"
[ "$failures" = 0 ] && echo "all cases passed"
exit $((failures > 0))
