#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Each command that only reads, and each dry run, leaves the store's journal,
# the store's files and KORIN.INI as they were: on an empty machine (no store yet) and on one
# whose data source keeps its user ID and password in the configuration tree
# (which the page moves to KORIN.INI when it reads them).
# Usage: reading.sh VESTRELCTL VSREG VESTREL_ODBC_CONNECT
set -u
ctl_built=$1 vsreg=$2 helper=$3
work=$(mktemp -d /tmp/vestrelctl-reading-XXXXXX)
trap 'rm -rf "$work"' EXIT
# Verify finds its helper beside the program.
mkdir -p "$work/bin" "$work/etc" "$work/home" "$work/system" "$work/mail/LOG"
cp "$ctl_built" "$work/bin/vestrelctl"
ln -s "$helper" "$work/bin/vestrel-odbc-connect"
ctl=$work/bin/vestrelctl
export ODBCSYSINI=$work/etc ODBCINI=$work/home/.odbc.ini HOME=$work/home
unset ODBCINSTINI ODBCSEARCH
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/system
printf '[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n' > "$work/etc/odbcinst.ini"
printf '[shop]\nDriver=SQLite3\nDatabase=%s/shop.db\n' "$work" > "$work/etc/odbc.ini"
touch "$ODBCINI"
printf '[Settings]\nScrambleKey=1A2B3C4D\n' > "$work/system/vestrel.conf"
korin=$work/system/KORIN.INI
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# What a reading command must leave alone.
state() {
    "$vsreg" history 'HKLM\SOFTWARE' /s 2>&1
    ls "$work/registry" 2>&1
    cat "$korin" 2>&1
    "$vsreg" query "$root\\DataSources\\shop" 2>&1
}
commands() {
    cat <<CASES
show
show server
show datasources
datasource verify shop
datasource show shop
mapping list
debug address list
tag list
tag validate VSX_NEW
mail verify
mail view-log errors
history
set server MaxRequests=30 --dry-run
set debugging WriteQueryInfo=1 --dry-run
mapping add /new/ $work --dry-run
debug address add 10.0.0.9 --dry-run
tag add VSX_NEW --dry-run
datasource settings shop --user tiger DISABLE_DELETE=1 --dry-run
CASES
}
run_all() {
    while read -r args; do
        before=$(state)
        "$ctl" --json $args >"$work/out" 2>"$work/err"
        after=$(state)
        [ "$after" = "$before" ] || fail "$1: '$args' wrote: $(diff <(echo "$before") <(echo "$after") | head -5)"
    done < <(commands)
}

# An empty machine: no store is made.
run_all "no store"
[ ! -e "$work/registry/machine.db" ] || fail "a reading command made the store"
[ ! -e "$korin" ] || { fail "a reading command made KORIN.INI: $(cat "$korin")"; rm -f "$korin"; }

# Credentials still in the tree, none in KORIN.INI; a mail directory.
"$vsreg" add "$root\\DataSources\\shop" /v UserID /d scott /f >/dev/null
"$vsreg" add "$root\\DataSources\\shop" /v Password /d "" /f >/dev/null
"$vsreg" add "$root\\Mail" /v BaseDirectory /d "$work/mail" /f >/dev/null
run_all "credentials in the tree"
"$ctl" --json datasource show shop >"$work/out" || fail "datasource show: $?"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["values"]["DBUserID"] == "scott", d' "$work/out" ||
    fail "datasource show does not give the tree's user ID: $(cat "$work/out")"
[ ! -e "$korin" ] || fail "KORIN.INI was made: $(cat "$korin")"
# A write of the settings moves the credentials: KORIN.INI takes them, the tree's are emptied.
"$ctl" datasource settings shop DISABLE_DELETE=1 >/dev/null || fail "datasource settings: $?"
grep -qx 'DBUserID=scott' "$korin" 2>/dev/null || fail "settings did not move the user ID: $(cat "$korin" 2>&1)"
[ -z "$("$vsreg" query "$root\\DataSources\\shop" /v UserID | awk 'NF>=3{print $3}')" ] ||
    fail "settings left the tree's user ID: $("$vsreg" query "$root\\DataSources\\shop" 2>&1)"
[ "$failures" = 0 ] && echo "all cases passed"
exit $((failures > 0))
