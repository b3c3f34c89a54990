#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vestrelctl as a user who may read the machine hive but not write it, and
# as one who may not read it: the commands that only read give the values to
# the reader; every writing command (a dry run too) and every command of the
# one who may not read ends with status 5, saying in the detail and in the
# JSON error's "access" which groups may change and read the store; nothing
# is written.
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
"$ctl" mapping add /docs/ "$work" >/dev/null || { echo "FAIL: mapping add as root"; exit 1; }
"$ctl" debug address add 10.0.0.1 >/dev/null || { echo "FAIL: address add as root"; exit 1; }
"$vsreg" add 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\CustomTags\VSX_A' /v Description /d first /f >/dev/null
chown vsunpriv: "$XDG_CONFIG_HOME"
registry=$VESTREL_REGISTRY_DIR
# The store's rights: as installed (the group staff changes it, the group an
# ACL names reads it), or readable by everyone and writable by its owner.
layout() {
    setfacl -b "$registry" "$registry"/machine.db*
    case $1 in
    group-reads|group-refuses)
        reader=vsunpriv
        [ "$1" = group-refuses ] && reader=adm
        chgrp -R staff "$registry"
        chmod 2770 "$registry"
        chmod 0660 "$registry"/machine.db*
        setfacl -m "g:$reader:r-x" "$registry"
        setfacl -m "g:$reader:r--" "$registry"/machine.db*
        ;;
    all-read)
        chgrp -R root "$registry"
        chmod 0755 "$registry"
        chmod 0644 "$registry"/machine.db*
        ;;
    esac
}
writers="changing the store needs membership in the group staff"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
journal_before=$("$vsreg" history 'HKLM\SOFTWARE' /s)
# layout | command | status | what standard output holds, or the JSON error's access (status 5)
while IFS='|' read -r rights args want holds; do
    layout "$rights"
    out=$(bash "$runner" "$ctl" --json $args 2>"$work/err"); rc=$?
    [ "$rc" = "$want" ] || { fail "$rights: '$args': status $rc, expected $want ($(cat "$work/err"))"; continue; }
    if [ "$want" != 5 ]; then
        grep -qF -- "$holds" <<<"$out" || fail "$rights: '$args' gave $out"
        continue
    fi
    access=$(printf '%s' "$out" | python3 -c 'import json,sys; e=json.load(sys.stdin)["error"]; print(e["status"], e.get("access", ""))') ||
        access="no JSON: $out"
    [ "$access" = "5 $holds" ] || fail "$rights: '$args': JSON error \"$access\", expected \"5 $holds\""
    grep -q 'Access denied' "$work/err" || fail "$rights: '$args': $(cat "$work/err")"
    grep -qF "Access to the configuration store file $registry/machine.db was denied to this user." "$work/err" ||
        fail "$rights: '$args': the detail names no store file: $(cat "$work/err")"
    if [ -n "$holds" ]; then
        grep -qF "C${holds#c}." "$work/err" || fail "$rights: '$args': the detail lacks the groups: $(cat "$work/err")"
    fi
done <<CASES
group-reads|show server|0|"MaxRequests":20
group-reads|show|0|"/docs/"
group-reads|mapping list|0|"/docs/"
group-reads|debug address list|0|"10.0.0.1"
group-reads|tag list|0|"VSX_A"
group-reads|tag validate VSX_A --description second --library /nonexistent/lib.so|1|The Library DLL you have specified does not exist.
group-reads|history|0|"MaxRequests"
group-reads|set server MaxRequests=30|5|$writers, reading it membership in vsunpriv or staff; a new membership counts from the next login
group-reads|set server MaxRequests=30 --dry-run|5|$writers, reading it membership in vsunpriv or staff; a new membership counts from the next login
group-reads|mapping delete /docs/|5|$writers, reading it membership in vsunpriv or staff; a new membership counts from the next login
group-reads|debug address add 10.0.0.2|5|$writers, reading it membership in vsunpriv or staff; a new membership counts from the next login
group-reads|tag set VSX_A --description second|5|$writers, reading it membership in vsunpriv or staff; a new membership counts from the next login
group-refuses|show server|5|$writers, reading it membership in adm or staff; a new membership counts from the next login
group-refuses|mapping list|5|$writers, reading it membership in adm or staff; a new membership counts from the next login
group-refuses|set server MaxRequests=30|5|$writers, reading it membership in adm or staff; a new membership counts from the next login
all-read|show server|0|"MaxRequests":20
all-read|set server MaxRequests=30|5|
CASES
layout group-reads
"$vsreg" query 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server' /v MaxRequests | grep -q ' 20$' ||
    fail "the value changed"
[ "$("$vsreg" history 'HKLM\SOFTWARE' /s)" = "$journal_before" ] || fail "the journal changed"
[ "$failures" = 0 ] && echo "all cases passed"
exit $((failures > 0))
