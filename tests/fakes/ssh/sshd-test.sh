#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vsreg against a real OpenSSH server: generates host and client keys in a
# temporary directory, starts its own sshd on 127.0.0.1 on a free port with
# its own configuration, administers that "machine" with \\127.0.0.1\HKLM
# keys, checks each way of failing, and stops sshd by its process id.
#
# usage: sshd-test.sh VSREG
#
# sshd-env.sh describes the server's set-up. The client's ssh reads no
# configuration of this machine. Exit 77 (skipped) without sshd.
set -euo pipefail

VSREG=$(realpath "$1")
. "$(dirname "$0")/sshd-env.sh"
rc=0
start_sshd "$VSREG" || rc=$?
if [ "$rc" -eq 77 ]; then echo "skipped"; exit 77; fi
[ "$rc" -eq 0 ] || exit "$rc"
idle_port=$(free_port)

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs vsreg; leaves the status in $status, the output in $out and $err.
run() {
    set +e
    out=$("$VSREG" "$@" 2> "$work/err")
    status=$?
    set -e
    err=$(cat "$work/err")
}

expect_ok() {
    run "$@"
    [ "$status" -eq 0 ] || fail "vsreg $* gave $status: $err"
}

key='\\127.0.0.1\HKLM\Software\Pellory\Vestrel\CurrentVersion\Server'
expect_ok add "$key" /v MaxRequests /d 25
expect_ok add "$key" /v Port /t REG_DWORD /d 8080
expect_ok add "$key" /v Gone /d x
expect_ok delete "$key" /v Gone /f
expect_ok query "$key"
case "$out" in
*"MaxRequests    REG_SZ    25"*"Port    REG_DWORD    0x1f90"*) ;;
*) fail "remote query shows: $out" ;;
esac
expect_ok export '\\127.0.0.1\HKLM\Software\Pellory' "$work/export.reg"
iconv -f UTF-16 -t UTF-8 "$work/export.reg" | grep -q '"MaxRequests"="25"' || fail "export: $(iconv -f UTF-16 -t UTF-8 "$work/export.reg")"
# Restoring that backup onto the machine: the file names no machine, the
# command line does.
expect_ok delete '\\127.0.0.1\HKLM\Software\Pellory' /f
expect_ok import "$work/export.reg" '\\127.0.0.1'
expect_ok query "$key" /v MaxRequests
case "$out" in
*"MaxRequests    REG_SZ    25"*) ;;
*) fail "after the import the far side shows: $out" ;;
esac

# The writes went to the far side's store and nowhere else.
[ ! -e "$work/local-registry" ] || fail "the local store was touched"
set +e
far=$(VESTREL_REGISTRY_DIR="$work/remote-registry" "$VSREG" query 'HKLM\Software\Pellory\Vestrel\CurrentVersion\Server')
set -e
case "$far" in
*"MaxRequests    REG_SZ    25"*) ;;
*) fail "the far store holds: $far" ;;
esac
case "$far" in
*Gone*) fail "a deleted value is still there: $far" ;;
esac

# Each failure: vsreg reports 1722, the connector says why.
expect_1722() {
    local what=$1 reason=$2
    shift 2
    run query "$@"
    if [ "$status" -eq 0 ]; then fail "$what: vsreg succeeded"; return; fi
    case "$err" in
    *"error 1722"*) ;;
    *) fail "$what: no 1722 in: $err" ;;
    esac
    case "$err" in
    *"Cannot connect to the registry of "*"$reason"*) echo "ok, $what: $(head -n1 <<< "$err")" ;;
    *) fail "$what: reason \"$reason\" missing in: $err" ;;
    esac
}
expect_1722 "unknown host" "Could not resolve hostname" '\\nonexistent.invalid\HKLM\Software'
TEST_KNOWN="$work/empty_known_hosts" expect_1722 "unknown host key" "Host key verification failed" \
    '\\127.0.0.1\HKLM\Software'
TEST_PORT=$idle_port expect_1722 "nothing listening" "Connection refused" '\\127.0.0.1\HKLM\Software'
TEST_KEY="$work/stranger" expect_1722 "refused key" "Permission denied" '\\127.0.0.1\HKLM\Software'
TEST_KEY="$work/novsreg" expect_1722 "no vsreg there" "vsreg was not found there" '\\127.0.0.1\HKLM\Software'

if [ "$failures" -ne 0 ]; then
    echo "--- sshd log"
    cat "$work/sshd.log"
    exit 1
fi
echo "sshd test passed"
