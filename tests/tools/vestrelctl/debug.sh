#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# show/set debugging and debug address through real processes on a temporary
# store, and on a second machine through the stand-in ssh.
# Usage: debug.sh VESTRELCTL VSREG STANDIN_SSH
set -u
ctl=$1 vsreg=$2 standin=$3
work=$(mktemp -d /tmp/vestrelctl-debug-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/system
mkdir -p "$VESTREL_SYSTEM_DIR" "$work/machines/far" "$work/logs"
touch "$work/plain-file"
export VESTREL_TEST_MACHINES=$work/machines VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
json() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1], {"d": d}))' "$1"; }
# stored PREFIX SECTION NAME: the value's data, <missing> without it.
stored() {
    "$vsreg" query "$1$root\\$2" /v "$3" >"$work/query" 2>/dev/null || { echo "<missing>"; return; }
    awk -v name="$3" '$1 == name { match($0, /REG_[A-Z_]+/); data = substr($0, RSTART + RLENGTH); sub(/^    /, "", data); print data; exit }' "$work/query"
}
# addresses PREFIX: the value names of Debug\DebugIPList, sorted, one line; <no section> without it.
addresses() {
    "$vsreg" query "$1$root\\Debug\\DebugIPList" >"$work/query" 2>/dev/null || { echo "<no section>"; return; }
    awk 'NF >= 2 && $2 ~ /^REG_/ { print $1 }' "$work/query" | sort | tr '\n' ' '
}
sets() { "$vsreg" history "$1$root" /s 2>/dev/null | awk '{print $2}' | sort -u | wc -l; }
long=$(printf 'x%.0s' $(seq 256))
# An existing directory of more than 255 characters.
deep=$work/logs
while [ ${#deep} -lt 300 ]; do deep=$deep/$(printf 'd%.0s' $(seq 60)); done
mkdir -p "$deep"

for machine in "" "far"; do
    remote=() prefix=""
    [ -n "$machine" ] && remote=(-r "$machine") prefix="\\\\$machine\\"
    m="[${machine:-here}]"

    # --- show: the defaults, and a read that creates nothing.
    out=$("$ctl" "${remote[@]}" --json show debugging) || fail "$m show: status $?"
    [ "$(printf '%s' "$out" | json 'd["values"]')" = "{'WriteDebugInfo': 0, 'WriteBenchmarkingInfo': 0, 'WriteQueryInfo': 0, 'WriteSQLInfo': 1, 'LogFilePath': '', 'AdminEMail': '', 'addresses': []}" ] ||
        fail "$m show of a fresh store: $out"
    [ "$(addresses "$prefix")" = "<no section>" ] || fail "$m show created the address section"

    # --- set: trimmed texts, switches, the list as repeated addresses=, one change set.
    before=$(sets "$prefix")
    "$ctl" "${remote[@]}" set debugging WriteDebugInfo=1 WriteSQLInfo=0 "AdminEMail= root@example.org " \
        addresses=10.0.0.2 "addresses= 10.0.0.1 " addresses=10.0.0.2 "addresses=  " >/dev/null ||
        fail "$m set: status $?"
    [ "$(stored "$prefix" Debug WriteDebugInfo)" = 1 ] || fail "$m WriteDebugInfo"
    [ "$(stored "$prefix" Debug WriteSQLInfo)" = 0 ] || fail "$m WriteSQLInfo"
    [ "$(stored "$prefix" Debug WriteQueryInfo)" = 0 ] || fail "$m the default of WriteQueryInfo not written"
    [ "$(stored "$prefix" Logging AdminEMail)" = root@example.org ] || fail "$m AdminEMail: $(stored "$prefix" Logging AdminEMail)"
    [ "$(addresses "$prefix")" = "10.0.0.1 10.0.0.2 " ] || fail "$m addresses: $(addresses "$prefix")"
    [ "$(($(sets "$prefix") - before))" = 1 ] || fail "$m set is not one change set"
    "$ctl" "${remote[@]}" show debugging >"$work/text" || fail "$m show as text"
    grep -qx 'addresses=10.0.0.2' "$work/text" && grep -qx 'addresses=10.0.0.1' "$work/text" &&
        grep -qx 'AdminEMail=root@example.org' "$work/text" || fail "$m show as text: $(cat "$work/text")"

    # --- a switch stored as another number shows as ticked and does not stop a set.
    "$vsreg" add "$prefix$root\\Debug" /v WriteBenchmarkingInfo /d 5 /f >/dev/null || fail "$m vsreg add"
    out=$("$ctl" "${remote[@]}" --json show debugging) || fail "$m show: $?"
    [ "$(printf '%s' "$out" | json 'd["values"]["WriteBenchmarkingInfo"]')" = 1 ] || fail "$m a switch of 5: $out"
    "$ctl" "${remote[@]}" set debugging WriteDebugInfo=1 >/dev/null 2>"$work/err" || fail "$m set beside a switch of 5: $(cat "$work/err")"
    [ "$(stored "$prefix" Debug WriteBenchmarkingInfo)" = 5 ] || fail "$m a set that changes nothing rewrote the switch"
    "$ctl" "${remote[@]}" set debugging WriteQueryInfo=1 >/dev/null 2>"$work/err" || fail "$m set beside a switch of 5: $(cat "$work/err")"
    [ "$(stored "$prefix" Debug WriteBenchmarkingInfo)" = 1 ] || fail "$m the switch of 5 is not written as shown"
    "$ctl" "${remote[@]}" set debugging WriteBenchmarkingInfo=0 WriteQueryInfo=0 >/dev/null || fail "$m set back: $?"

    # --- what show prints, set takes back unchanged; one empty addresses= empties the list.
    out=$("$ctl" "${remote[@]}" --json set debugging $(grep -v '^LogFilePath=\|^AdminEMail=' "$work/text")) ||
        fail "$m set of what show printed: $?"
    [ "$(printf '%s' "$out" | json 'd["changed"]')" = False ] || fail "$m show's text set back changed: $out"
    printf '{"addresses": ["10.0.0.7", " 10.0.0.8"], "WriteQueryInfo": 1}' |
        "$ctl" "${remote[@]}" set debugging --input - >/dev/null || fail "$m --input: $?"
    [ "$(addresses "$prefix")" = "10.0.0.7 10.0.0.8 " ] || fail "$m addresses from --input: $(addresses "$prefix")"
    [ "$(stored "$prefix" Debug WriteQueryInfo)" = 1 ] || fail "$m WriteQueryInfo from --input"
    "$ctl" "${remote[@]}" set debugging addresses= >/dev/null || fail "$m empty list: $?"
    [ "$(addresses "$prefix")" = "<no section>" ] || fail "$m empty list left: $(addresses "$prefix")"

    # --- the page's checks: status | machines (here, far, both) | value | message
    while IFS='|' read -r want where value message; do
        [ "$where" = both ] || [ "$where" = "${machine:-here}" ] || continue
        value=${value//@LONG@/$long} value=${value//@WORK@/$work}
        out=$("$ctl" "${remote[@]}" --json set debugging "LogFilePath=$value" 2>"$work/err"); rc=$?
        [ "$rc" = "$want" ] || fail "$m LogFilePath '${value:0:40}': status $rc, expected $want ($(cat "$work/err"))"
        if [ -n "$message" ]; then
            [ "$(head -n1 "$work/err")" = "vestrelctl: $message" ] || fail "$m '${value:0:40}': message $(head -n1 "$work/err")"
            [ "$(printf '%s' "$out" | json 'd["error"]["message"]')" = "$message" ] || fail "$m '${value:0:40}': JSON $out"
            [ "$(stored "$prefix" Logging LogFilePath)" != "$value" ] || fail "$m a refused value was written"
        fi
    done <<'CASES'
1|both|@LONG@|Please enter no more than 255 characters.
1|here|@WORK@/plain-file|The path specified for the log file directory is not a valid directory name
1|here|@WORK@/missing|The path specified for the log file directory is not a valid directory name
0|here|@WORK@/logs|
0|here|  @WORK@/logs  |
0|far|@WORK@/missing|
0|far|@WORK@/plain-file|
0|both||
CASES
    case "$(stored "$prefix" Logging LogFilePath)" in ""|"<missing>") ;; *) fail "$m the last LogFilePath" ;; esac

    # --- a stored directory over the limit is kept while it is left alone.
    "$vsreg" add "$prefix$root\\Logging" /v LogFilePath /d "$deep" /f >/dev/null || fail "$m vsreg add"
    "$ctl" "${remote[@]}" set debugging AdminEMail=web@example.org >/dev/null 2>"$work/err" ||
        fail "$m a longer stored directory left alone: status $? ($(cat "$work/err"))"
    [ "$(stored "$prefix" Logging LogFilePath)" = "$deep" ] || fail "$m the longer stored directory was not kept"
    "$ctl" "${remote[@]}" set debugging "LogFilePath=${deep}y" >/dev/null 2>"$work/err"
    [ "$(head -n1 "$work/err")" = "vestrelctl: Please enter no more than 255 characters." ] ||
        fail "$m a changed longer directory: $(cat "$work/err")"
    "$vsreg" delete "$prefix$root\\Logging" /v LogFilePath /f >/dev/null 2>&1

    # --- usage: status | arguments
    while IFS='|' read -r want args; do
        "$ctl" "${remote[@]}" $args >/dev/null 2>"$work/err"; rc=$?
        [ "$rc" = "$want" ] || fail "$m '$args': status $rc, expected $want ($(cat "$work/err"))"
    done <<'CASES'
2|set debugging WriteDebugInfo=2
2|set debugging address=10.0.0.1
2|debug
2|debug address
2|debug address purge 10.0.0.1
2|debug address add
2|debug address add 10.0.0.1 10.0.0.2
2|debug address list extra
CASES
    "$ctl" "${remote[@]}" debug address add "  " >/dev/null 2>&1; [ $? = 2 ] || fail "$m a blank address is no usage error"

    # --- debug address: each change one conditional change set.
    before=$(sets "$prefix")
    "$ctl" "${remote[@]}" debug address add " 10.0.0.5 " >/dev/null || fail "$m address add: $?"
    "$ctl" "${remote[@]}" debug address add 10.0.0.6 >/dev/null || fail "$m address add: $?"
    [ "$(($(sets "$prefix") - before))" = 2 ] || fail "$m each add is one change set"
    [ "$("$ctl" "${remote[@]}" debug address list | tr '\n' ' ')" = "10.0.0.5 10.0.0.6 " ] || fail "$m list"
    out=$("$ctl" "${remote[@]}" --json debug address add 10.0.0.5) || fail "$m add again: $?"
    [ "$(printf '%s' "$out" | json 'd["changed"]')" = False ] || fail "$m adding a listed address changed: $out"
    out=$("$ctl" "${remote[@]}" --json debug address remove 10.0.0.9) || fail "$m remove of an unlisted one: $?"
    [ "$(printf '%s' "$out" | json 'd["changed"]')" = False ] || fail "$m removing an unlisted address: $out"
    out=$("$ctl" "${remote[@]}" --json debug address remove 10.0.0.5 --dry-run) || fail "$m dry run: $?"
    [ "$(printf '%s' "$out" | json 'd["after"]["addresses"]')" = "['10.0.0.6']" ] || fail "$m dry run after: $out"
    [ "$(addresses "$prefix")" = "10.0.0.5 10.0.0.6 " ] || fail "$m the dry run wrote"
    "$ctl" "${remote[@]}" debug address remove 10.0.0.5 >/dev/null || fail "$m remove: $?"
    [ "$(addresses "$prefix")" = "10.0.0.6 " ] || fail "$m after remove: $(addresses "$prefix")"

    # --- the base: another program adds an address after the list was read.
    base=$("$ctl" "${remote[@]}" --json debug address list | json 'd["base"]')
    "$vsreg" add "$prefix$root\\Debug\\DebugIPList" /v 10.0.0.9 /d "" /f >/dev/null || fail "$m vsreg add"
    out=$("$ctl" "${remote[@]}" --json debug address add 10.0.0.1 --base "$base" 2>"$work/err"); rc=$?
    [ "$rc" = 3 ] || fail "$m conflict: status $rc ($(cat "$work/err"))"
    grep -q 'DebugIPList, value 10.0.0.9: read no value, now ""' "$work/err" || fail "$m conflict detail: $(cat "$work/err")"
    [ "$(addresses "$prefix")" = "10.0.0.6 10.0.0.9 " ] || fail "$m the conflict wrote"
    "$ctl" "${remote[@]}" debug address add 10.0.0.1 --base "$base" --keep-theirs >/dev/null 2>&1 || fail "$m keep-theirs: $?"
    [ "$(addresses "$prefix")" = "10.0.0.6 10.0.0.9 " ] || fail "$m keep-theirs: $(addresses "$prefix")"
    "$ctl" "${remote[@]}" debug address add 10.0.0.1 --base "$base" --force >/dev/null 2>&1 || fail "$m force: $?"
    [ "$(addresses "$prefix")" = "10.0.0.1 10.0.0.6 " ] || fail "$m force: $(addresses "$prefix")"
    "$ctl" "${remote[@]}" debug address add 10.0.0.2 >/dev/null || fail "$m add without a base: $?"
    [ "$(addresses "$prefix")" = "10.0.0.1 10.0.0.2 10.0.0.6 " ] || fail "$m add without a base: $(addresses "$prefix")"
done

[ "$failures" = 0 ] && echo "all vestrelctl debug cases passed"
exit $((failures > 0))
