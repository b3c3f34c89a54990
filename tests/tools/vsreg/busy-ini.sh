#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A far machine's odbc.ini written through its helper (the stand-in ssh runs
# `vsreg serve` as root) while another process holds, or tries to hold, the
# file's lock: a user who may only read odbc.ini cannot open its lock file,
# so the write goes through at once; a process that may write it and holds
# the lock makes the write end with 170 after the helper's bounded wait,
# inside the client's answer time, and the file stays as it was.
# Usage: busy-ini.sh VSREG STANDIN_SSH. Exits 77 (skipped) when not root.
set -euo pipefail
vsreg=$1 standin=$2
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
work=$(mktemp -d /tmp/vsreg-busy-ini-XXXXXX)
holder=""
cleanup() {
    if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
chmod 0755 "$work"
export VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg VESTREL_TEST_MACHINES=$work/machines
export VESTREL_REGISTRY_DIR=$work/local XDG_CONFIG_HOME=$work/config
mkdir -p "$work/machines/far/odbc"
chmod -R 0755 "$work/machines"
sources='\\far\HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources'
ini=$work/machines/far/odbc/odbc.ini
"$vsreg" add "$sources" /v First /d Driver1 /f || fail "the first write"
[ -f "$ini.lock" ] || fail "no lock file"

# Holds the lock (flock, as the INI engine takes it) until killed; writes
# "held" or "refused: ..." to $work/holder.out. Arguments: the runner.
hold() {
    rm -f "$work/holder.out"
    "$@" /usr/bin/python3 -c '
import fcntl, os, sys, time
try:
    fd = os.open(sys.argv[1], os.O_RDONLY)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError as error:
    print("refused:", error, flush=True)
    sys.exit(0)
print("held", flush=True)
time.sleep(120)' "$ini.lock" >"$work/holder.out" 2>&1 &
    holder=$!
    for _ in $(seq 100); do [ -s "$work/holder.out" ] && return 0; sleep 0.1; done
    fail "the holder did not start"
}

# who | the holder's outcome | vsreg's status | the text in its error line
cases=(
    "reader|refused|0|"
    "writer|held|1|error 170"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r who outcome expected text <<<"$entry"
    if [ "$who" = reader ]; then hold bash "$here/../../run-unprivileged.sh"; else hold env; fi
    grep -q "^$outcome" "$work/holder.out" || fail "$who: $(cat "$work/holder.out")"
    before=$(cat "$ini")
    status=0
    timeout 40 "$vsreg" add "$sources" /v "By$who" /d Driver2 /f 2>"$work/stderr" || status=$?
    [ "$status" -eq "$expected" ] || fail "$who: vsreg ended with $status: $(cat "$work/stderr")"
    if [ -n "$text" ]; then
        grep -qF "$text" "$work/stderr" || fail "$who: $(cat "$work/stderr")"
        [ "$(cat "$ini")" = "$before" ] || fail "$who: odbc.ini changed"
    else
        grep -q "^\[By$who\]" "$ini" || fail "$who: the write is not in odbc.ini: $(cat "$ini")"
    fi
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    holder=""
done
echo "ok"
