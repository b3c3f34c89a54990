#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vestrelctl's framework through real processes on a temporary store, and on
# a second machine through the stand-in ssh.
# Usage: core.sh VESTRELCTL VSREG STANDIN_SSH
set -u
ctl=$1 vsreg=$2 standin=$3
work=$(mktemp -d /tmp/vestrelctl-core-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/system
mkdir -p "$VESTREL_SYSTEM_DIR" "$work/machines/far"
export VESTREL_TEST_MACHINES=$work/machines VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
json() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1], {"d": d}))' "$1"; }
stored() { "$vsreg" query "$1$root\\Server" /v "$2" | awk 'NF>=3{print $3}'; }
sets() { "$vsreg" history "$1$root" /s | awk '{print $2}' | sort -u | wc -l; }

# --- exit statuses the framework decides, each with its JSON error object.
# status | arguments
while IFS='|' read -r want args; do
    out=$("$ctl" --json $args 2>"$work/err"); rc=$?
    [ "$rc" = "$want" ] || fail "'$args': status $rc, expected $want"
    [ -s "$work/err" ] || fail "'$args': no message on standard error"
    got=$(printf '%s' "$out" | json 'd["error"]["status"]') || got=none
    [ "$got" = "$want" ] || fail "'$args': JSON error status $got, expected $want ($out)"
done <<'CASES'
2|
2|bogus
2|show nopage
2|set server
2|set server Nonsense=1
2|set server MaxRequests
2|set server MaxRequests=5 --force --keep-theirs
2|set server MaxRequests=5 --base not-a-base
2|set server LimitTime=2
2|-r
1|set server MaxRequests=0
1|set server MaxSeconds=abc
4|-r nosuchmachine show server
CASES

# --- show: the page's values with the defaults filled in, and a base.
out=$("$ctl" --json show server) || fail "show server: status $?"
[ "$(printf '%s' "$out" | json 'd["values"]')" = "{'LimitRequests': 1, 'MaxRequests': 15, 'LimitTime': 1, 'MaxSeconds': 60}" ] ||
    fail "show server of a fresh store: $out"
[ -n "$(printf '%s' "$out" | json 'd["base"]')" ] || fail "show --json gives no base"
"$ctl" show server | grep -qx 'MaxRequests=15' || fail "show server as text"
before=$(sets "")
"$ctl" show >/dev/null && "$ctl" --json show server >/dev/null || fail "show: $?"
[ "$(sets "")" = "$before" ] || fail "show wrote to the journal"

# --- set here and through the stand-in ssh; writing what is stored changes
# nothing and journals nothing; --dry-run writes nothing.
for machine in "" "far"; do
    remote=() prefix=""
    [ -n "$machine" ] && remote=(-r "$machine") prefix="\\\\$machine\\"
    "$ctl" "${remote[@]}" set server MaxRequests=20 LimitTime=0 >/dev/null || fail "[$machine] set: status $?"
    [ "$(stored "$prefix" MaxRequests)" = 20 ] || fail "[$machine] MaxRequests not written"
    [ "$(stored "$prefix" LimitTime)" = 0 ] || fail "[$machine] LimitTime not written"
    [ "$(stored "$prefix" MaxSeconds)" = 60 ] || fail "[$machine] the default of MaxSeconds not written"
    before=$(sets "$prefix")
    out=$("$ctl" "${remote[@]}" --json set server MaxRequests=20) || fail "[$machine] set of the stored value: $?"
    [ "$(printf '%s' "$out" | json 'd["changed"]')" = False ] || fail "[$machine] changed for the stored value: $out"
    out=$("$ctl" "${remote[@]}" --json set server MaxSeconds=99 --dry-run) || fail "[$machine] dry run: $?"
    [ "$(printf '%s' "$out" | json 'd["after"]["MaxSeconds"]')" = 99 ] || fail "[$machine] dry run after: $out"
    [ "$(stored "$prefix" MaxSeconds)" = 60 ] || fail "[$machine] the dry run wrote"
    [ "$(sets "$prefix")" = "$before" ] || fail "[$machine] no change or the dry run journaled"
    "$ctl" "${remote[@]}" show server | grep -qx 'MaxRequests=20' || fail "[$machine] show after set"
done

# --- --input: the shape of show's values, from a file or standard input.
printf '{"MaxRequests": 25, "LimitTime": true}' > "$work/input.json"
"$ctl" set server --input "$work/input.json" >/dev/null || fail "--input FILE: $?"
[ "$(stored "" MaxRequests)/$(stored "" LimitTime)" = 25/1 ] || fail "--input FILE not written"
printf '{"MaxRequests": "abc"}' | "$ctl" set server --input - 2>"$work/err" >/dev/null; rc=$?
[ "$rc" = 1 ] && grep -q 'Please enter a positive integer.' "$work/err" || fail "--input - with abc: status $rc"
printf '[1]' | "$ctl" set server --input - 2>/dev/null; rc=$?
[ "$rc" = 2 ] || fail "--input of no object: status $rc"
"$ctl" set server MaxRequests=20 LimitTime=0 >/dev/null || fail "set back"
# without --json a failure prints nothing on standard output
out=$("$ctl" set server MaxRequests=0 2>/dev/null)
[ -z "$out" ] || fail "a refused set printed on standard output: $out"

# --- the base: another program changes MaxRequests after show.
base=$("$ctl" --json show server | json 'd["base"]')
"$vsreg" add "$root\\Server" /v MaxRequests /d 77 /f || fail "vsreg add"
out=$("$ctl" --json set server MaxRequests=30 --base "$base" 2>"$work/err"); rc=$?
[ "$rc" = 3 ] || fail "conflict: status $rc"
grep -q 'MaxRequests.*read "20", now "77".*vsreg' "$work/err" || fail "conflict detail: $(cat "$work/err")"
[ "$(printf '%s' "$out" | json '[(c["name"], c["read"], c["stored"], c["program"], c["changedHere"]) for c in d["error"]["conflicts"]]')" = \
  "[('MaxRequests', '20', '77', 'vsreg', True)]" ] || fail "conflict objects: $out"
[ "$(stored "" MaxRequests)" = 77 ] || fail "the conflict wrote"
# the base in a file; --keep-theirs keeps theirs and writes ours elsewhere
printf '%s\n' "$base" > "$work/base"
"$ctl" set server MaxRequests=30 MaxSeconds=45 --base-file "$work/base" --keep-theirs >/dev/null 2>&1 || fail "keep-theirs: $?"
[ "$(stored "" MaxRequests)" = 77 ] || fail "keep-theirs overwrote MaxRequests"
[ "$(stored "" MaxSeconds)" = 45 ] || fail "keep-theirs did not write MaxSeconds"
"$ctl" set server MaxRequests=30 --base "$base" --force >/dev/null 2>&1 || fail "force: $?"
[ "$(stored "" MaxRequests)" = 30 ] || fail "force did not write MaxRequests"
[ "$(stored "" MaxSeconds)" = 45 ] || fail "force set MaxSeconds back (not changed by this command)"

# --- history and undo, here and through the stand-in ssh.
for machine in "" "far"; do
    remote=() prefix=""
    [ -n "$machine" ] && remote=(-r "$machine") prefix="\\\\$machine\\"
    # the helper journals a connection's writes as its own
    program=vestrelctl
    [ -n "$machine" ] && program="vsreg serve"
    old=$(stored "$prefix" MaxSeconds)
    "$ctl" "${remote[@]}" set server MaxSeconds=120 >/dev/null || fail "[$machine] set before undo"
    out=$("$ctl" "${remote[@]}" --json history) || fail "[$machine] history: $?"
    set=$(printf '%s' "$out" | json 'd["entries"][0]["changeSet"]')
    [ "$(printf '%s' "$out" | json '(d["entries"][0]["value"], d["entries"][0]["program"], d["entries"][0]["new"]["data"])')" = \
      "('MaxSeconds', '$program', '120')" ] || fail "[$machine] newest history entry: $out"
    "$ctl" "${remote[@]}" history | head -1 | grep -q "$set.*$program.*MaxSeconds" || fail "[$machine] history as text"
    "$ctl" "${remote[@]}" set server MaxSeconds=130 >/dev/null || fail "[$machine] set after"
    out=$("$ctl" "${remote[@]}" --json undo "$set" 2>"$work/err"); rc=$?
    [ "$rc" = 3 ] || fail "[$machine] undo of a set changed since: status $rc"
    grep -q 'MaxSeconds.*changed since' "$work/err" || fail "[$machine] undo detail: $(cat "$work/err")"
    [ "$(stored "$prefix" MaxSeconds)" = 130 ] || fail "[$machine] the refused undo wrote"
    out=$("$ctl" "${remote[@]}" --json undo "$set" --force) || fail "[$machine] undo --force: $?"
    [ "$(printf '%s' "$out" | json 'd["undone"]')" = "$set" ] || fail "[$machine] undo answer: $out"
    [ "$(stored "$prefix" MaxSeconds)" = "$old" ] || fail "[$machine] undo did not put MaxSeconds back to $old"
    "$ctl" "${remote[@]}" undo 0123456789ab >/dev/null 2>&1; rc=$?
    [ "$rc" = 1 ] || fail "[$machine] undo of an unknown set: status $rc"
done

# --- a value nobody named that another program changed after the base was
# read is kept as that program left it, and the dry run says so too.
base=$("$ctl" --json show server | json 'd["base"]')
other=$(( $(stored "" LimitTime) == 1 ? 0 : 1 ))
"$vsreg" add "$root\Server" /v LimitTime /d "$other" /f || fail "vsreg add LimitTime"
dry=$("$ctl" --json set server MaxRequests=31 --base "$base" --dry-run | json 'd["after"]')
real=$("$ctl" --json set server MaxRequests=31 --base "$base" 2>/dev/null | json 'd["after"]')
[ "$dry" = "$real" ] || fail "the dry run said $dry, the write gave $real"
[ "$(stored "" LimitTime)/$(stored "" MaxRequests)" = "$other/31" ] || fail "kept and written: $real"

# --- a connection lost after N requests (tests/fakes/ssh/cut-relay): show
# and set end with status 4 unless they got every answer they needed, and
# never report what a lost read made up.
cut=$(dirname "$standin")/cut-relay
"$ctl" -r far set server MaxRequests=20 >/dev/null || fail "set before cutting"
for n in 1 2 3 4 5 6 7 8 9 10 11 12; do
    was=$(stored '\\far\' MaxRequests)
    out=$(VESTREL_SSH=$cut VESTREL_TEST_CUT_AFTER=$n "$ctl" -r far --json show server 2>/dev/null); rc=$?
    case $rc in
        0) [ "$(printf '%s' "$out" | json 'd["values"]["MaxRequests"]')" = "$was" ] || fail "show cut after $n: $out" ;;
        4) ;;
        *) fail "show cut after $n: status $rc" ;;
    esac
    [ "$n" -gt 2 ] || [ "$rc" = 4 ] || fail "show cut after $n requests: status $rc"
    value=$((100 + n))
    VESTREL_SSH=$cut VESTREL_TEST_CUT_AFTER=$n "$ctl" -r far set server MaxRequests=$value >/dev/null 2>&1; rc=$?
    now=$(stored '\\far\' MaxRequests)
    case $rc in
        0) [ "$now" = "$value" ] || fail "set cut after $n: status 0 but $now stored" ;;
        4) ;;
        *) fail "set cut after $n: status $rc" ;;
    esac
done

# --- a store that another process holds locked past the wait: busy, status 4,
# nothing written.
python3 -c '
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
time.sleep(30)' "$VESTREL_REGISTRY_DIR/machine.db" > "$work/locker" &
locker=$!
for i in $(seq 50); do grep -q locked "$work/locker" && break; sleep 0.1; done
out=$("$ctl" --json set server MaxRequests=41 2>"$work/err"); rc=$?
kill "$locker"; wait "$locker" 2>/dev/null
[ "$rc" = 4 ] || fail "busy store: status $rc ($(cat "$work/err"))"
[ "$(printf '%s' "$out" | json 'd["error"]["status"]')" = 4 ] || fail "busy store JSON: $out"
grep -q '170' "$work/err" || fail "busy store: no code in $(cat "$work/err")"
[ "$(stored "" MaxRequests)" != 41 ] || fail "the busy store was written"

# --- --help of each command.
for command in show set history undo; do
    "$ctl" "$command" --help | grep -q "^usage: vestrelctl .*$command" || fail "$command --help"
done
"$ctl" --help | grep -q 'Exit statuses' || fail "vestrelctl --help"

[ "$failures" = 0 ] && echo "all vestrelctl core cases passed"
exit $((failures > 0))
