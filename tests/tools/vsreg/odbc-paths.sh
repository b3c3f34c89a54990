#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Software\ODBC\ODBC.INI means the odbc.ini file in every vsreg command, here
# and through a connection (tests/fakes/ssh/standin-ssh plays ssh): each
# way of writing (add, add /expect, import, delete of a value, of all values, of a key)
# is run on this machine and on "far", and the two odbc.ini files must come
# out the same, changed, and the stores must hold none of it. Then keys an
# earlier version left in the store under that path: reached with /store,
# and moved into the file with export /store and import.
# Usage: odbc-paths.sh VSREG STANDIN_SSH
set -u
vsreg=$1 standin=$2
work=$(mktemp -d /tmp/vsreg-odbc-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

here=$work/here far=$work/machines/far
mkdir -p "$here/odbc" "$here/system" "$far/odbc"
export VESTREL_SSH=$standin VESTREL_TEST_MACHINES=$work/machines VESTREL_TEST_VSREG=$vsreg
export VESTREL_REGISTRY_DIR=$here/registry XDG_CONFIG_HOME=$here/config VESTREL_SYSTEM_DIR=$here/system
export ODBCSYSINI=$here/odbc ODBCINI=$here/odbc/user.odbc.ini
before='; kept
[Sales]
Driver=SQLite3
Database=/srv/sales.db
[Stock]
Driver=SQLite3
'
printf '%s' "$before" > "$here/odbc/odbc.ini"
printf '%s' "$before" > "$far/odbc/odbc.ini"

reg() {  # reg FILE LINES...: a .reg file
    local file=$1
    shift
    { printf 'Windows Registry Editor Version 5.00\r\n\r\n'; printf '%s\r\n' "$@"; } > "$file"
}
reg "$work/new.reg" '[HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBC.INI\ODBC Data Sources]' '"Imported"="SQLite3"' '' \
    '[HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBC.INI\Imported]' '"Database"="/srv/imported.db"' '' \
    '[HKEY_LOCAL_MACHINE\SOFTWARE\App]' '"Port"="81"'
reg "$work/drop.reg" '[-HKEY_LOCAL_MACHINE\SOFTWARE\ODBC]'

odbc='Software\ODBC\ODBC.INI'
# Each case runs with the key prefix (HKLM or \\far\HKLM) and the machine
# argument of import (nothing or \\far).
# A write with /expect is a conditional batch checked against the file.
expected_set() {
    "$vsreg" add "$1\\$odbc\Sales" /v Database /d /srv/mine.db /f /expect '{"type": "REG_SZ", "data": "/srv/sales.db"}'
}
list_added() { "$vsreg" add "$1\\$odbc\ODBC Data Sources" /v New /d SQLite3 /f; }
value_added() { "$vsreg" add "$1\\$odbc\New" /v Database /d /srv/new.db /f; }
imported() { "$vsreg" import "$work/new.reg" ${2:+"$2"}; }
value_deleted() { "$vsreg" delete "$1\\$odbc\Sales" /v Database /f; }
values_deleted() { "$vsreg" delete "$1\\$odbc\Sales" /va /f; }
list_values_deleted() { "$vsreg" delete "$1\\$odbc\ODBC Data Sources" /va /f; }
source_deleted() { "$vsreg" delete "$1\\$odbc\Stock" /f; }
subtree_dropped() { "$vsreg" import "$work/drop.reg" ${2:+"$2"}; }
subtree_deleted() { "$vsreg" delete "$1\\Software\\ODBC" /f; }
# case function, whether it changes the file
cases=(
    "expected_set yes" "list_added yes" "value_added yes" "imported yes" "value_deleted yes" "values_deleted yes"
    "list_values_deleted yes" "source_deleted yes" "subtree_dropped no" "subtree_deleted no"
)
for entry in "${cases[@]}"; do
    read -r what changes <<< "$entry"
    local_file=$(cat "$here/odbc/odbc.ini")
    "$what" HKLM "" > /dev/null 2> "$work/err-here"
    status_here=$?
    "$what" '\\far\HKLM' '\\far' > /dev/null 2> "$work/err-far"
    status_far=$?
    [ "$status_here" = "$status_far" ] ||
        fail "$what: status here $status_here, far $status_far: $(cat "$work/err-here" "$work/err-far")"
    cmp -s "$here/odbc/odbc.ini" "$far/odbc/odbc.ini" ||
        fail "$what: the files differ: $(diff "$here/odbc/odbc.ini" "$far/odbc/odbc.ini")"
    if [ "$changes" = yes ]; then
        [ "$status_here" = 0 ] || fail "$what: status $status_here: $(cat "$work/err-here")"
        [ "$(cat "$here/odbc/odbc.ini")" != "$local_file" ] || fail "$what: odbc.ini unchanged"
    else
        [ "$status_here" = 1 ] || fail "$what: not refused"
        grep -q 'odbc.ini file and stays.*nothing was' "$work/err-far" || fail "$what: $(cat "$work/err-far")"
        [ "$(cat "$here/odbc/odbc.ini")" = "$local_file" ] || fail "$what: odbc.ini changed"
    fi
done
grep -qx 'Database=/srv/imported.db' "$here/odbc/odbc.ini" || fail "import: $(cat "$here/odbc/odbc.ini")"
"$vsreg" query 'HKLM\Software\App' /v Port > /dev/null || fail "import: the store's part is missing"
for registry in "$here/registry" "$far/registry"; do
    VESTREL_REGISTRY_DIR=$registry "$vsreg" query 'HKLM\Software\ODBC' /store > /dev/null 2>&1 &&
        fail "$registry holds keys under HKLM\\Software\\ODBC"
done

# --- keys an earlier version wrote into the store under the path stay there,
# hidden by the file, and are reached with /store.
"$vsreg" add "HKLM\\$odbc\\Old" /v Database /d /srv/old.db /store || fail "add /store"
"$vsreg" query "HKLM\\$odbc\\Old" > /dev/null 2>&1 && fail "a store key shows through the file"
"$vsreg" query "HKLM\\$odbc\\Old" /v Database /store | grep -q '/srv/old.db' || fail "query /store"
grep -q Old "$here/odbc/odbc.ini" && fail "add /store wrote odbc.ini"
"$vsreg" export "HKLM\\$odbc" "$work/old.reg" /store || fail "export /store"
"$vsreg" import "$work/old.reg" || fail "import of the store's keys into the file"
grep -qx 'Database=/srv/old.db' "$here/odbc/odbc.ini" || fail "the store's keys did not reach odbc.ini"
"$vsreg" delete 'HKLM\Software\ODBC' /f /store || fail "delete /store"
# /store is this machine's: a key of another machine is refused, data that
# only looks like a machine name is not.
"$vsreg" query '\\SERVER1\HKLM\Software' /store > /dev/null 2>&1 && fail "/store with another machine's key"
"$vsreg" add 'HKLM\Software\App' /v Share /d '\\srv\share' /f /store || fail "add /store of a UNC-like value"
"$vsreg" query 'HKLM\Software\App' /v Share /store | grep -qF '\\srv\share' || fail "the UNC-like value"

"$vsreg" query 'HKLM\Software\ODBC' /store > /dev/null 2>&1 && fail "delete /store left keys"
grep -qx '\[Old\]' "$here/odbc/odbc.ini" || fail "delete /store touched odbc.ini"
err=$("$vsreg" query "\\\\far\\HKLM\\$odbc" /store 2>&1)
[ $? = 1 ] && [[ $err == *"this machine's store only"* ]] || fail "/store with another machine: $err"

echo "odbc paths: $failures failures"
[ "$failures" = 0 ]
