#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vestrelctl's datasource commands on real odbc.ini files with the real
# drivers, a temporary store and KORIN.INI; the PostgreSQL server of
# with-postgres.sh for Verify; another machine through the stand-in ssh.
# Usage: datasource.sh VESTRELCTL VSREG STANDIN_SSH VESTREL_ODBC_CONNECT
set -u
ctl_built=$1 vsreg=$2 standin=$3 helper=$4
work=$(mktemp -d /tmp/vestrelctl-ds-XXXXXX)
chmod 0755 "$work"
silent=""
cleanup() {
    [ -n "$silent" ] && kill "$silent" 2>/dev/null && wait "$silent" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Verify finds its helper beside the program.
mkdir -p "$work/bin"
cp "$ctl_built" "$work/bin/vestrelctl"
ln -s "$helper" "$work/bin/vestrel-odbc-connect"
ctl=$work/bin/vestrelctl
mkdir -p "$work/etc" "$work/home" "$work/skel" "$work/system" "$work/machines/far/odbc"
export ODBCSYSINI=$work/etc ODBCINI=$work/home/.odbc.ini HOME=$work/home
unset ODBCINSTINI ODBCSEARCH
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/system
export VESTREL_TEST_MACHINES=$work/machines VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg
cat > "$work/etc/odbcinst.ini" <<EOF
[SQLite3]
Description=SQLite3 ODBC Driver
Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so

[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver
Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so

[Gone]
Description=A driver whose library is missing
Driver=$work/missing/libgone.so
EOF
printf '[Settings]\nScrambleKey=1A2B3C4D\nDefaultUserOdbcIni=%s\n' "$work/skel/.odbc.ini" > "$work/system/vestrel.conf"
sqlite() { printf '[%s]\nDriver=SQLite3\nDatabase=%s/%s.db\n' "$1" "$work" "$1"; }
postgres() {
    printf '[%s]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=%s\nDatabase=postgres\n' "$1" "$2"
}
system_ini=$work/etc/odbc.ini
tree='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\DataSources'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
json() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1], {"d": d}))' "$1"; }
stored() { "$vsreg" query "$tree\\$1" /v "$2" 2>/dev/null | awk 'NF>=3{print $3}'; }

{ sqlite beta; sqlite Alpha; sqlite gamma; postgres Pg "${VESTREL_TEST_PG_PORT:-1}"; } > "$system_ini"
sqlite UserOnly > "$work/home/.odbc.ini"

# --- list and show datasources: the system data sources in the page's order.
[ "$("$ctl" datasource list | tr '\n' ' ')" = "Alpha beta gamma Pg " ] || fail "list: $("$ctl" datasource list)"
out=$("$ctl" --json show datasources) || fail "show datasources: $?"
[ "$(printf '%s' "$out" | json 'd["values"]["datasources"]')" = "['Alpha', 'beta', 'gamma', 'Pg']" ] ||
    fail "show datasources: $out"

# --- refusals with the page's messages: status | stdin | arguments | message
while IFS='|' read -r want input args message; do
    out=$(printf "$input" | "$ctl" --json datasource $args 2>"$work/err"); rc=$?
    [ "$rc" = "$want" ] || fail "'$args': status $rc, expected $want: $(cat "$work/err")"
    got=$(printf '%s' "$out" | json 'd["error"]["message"]' 2>/dev/null) || got="no JSON: $out"
    [ "$got" = "$message" ] || fail "'$args': message \"$got\", expected \"$message\""
done <<CASES
1||show Nobody|A problem was encountered trying to access the system registry. Error number 2 occurred.
1||delete Nobody|A problem was encountered trying to access the system registry. Error number 2 occurred.
1||add New --driver Nope Database=$work/new.db|The data source 'New' could not be created for the driver 'Nope'.
1||add New --driver Gone Database=$work/new.db|The data source 'New' could not be created for the driver 'Gone'.
1||add New|Please choose a driver.
1||add Bad]Name --driver SQLite3|Please enter a data source name (without ']' or '\\').
1||add $(printf 'L%.0s' $(seq 33)) --driver SQLite3|Please enter a data source name of no more than 32 characters.
1||add alpha --driver SQLite3|A data source named 'alpha' already exists.
1||add New --driver SQLite3 DSN=x|The attribute name 'DSN' cannot be used.
1||add New --driver SQLite3 A=1 a=2|The attribute 'a' is given twice.
1|Tiger\ntiger\n|settings Alpha --password-stdin|Password fields are not the same. Please try typing them again
2||settings Alpha --password=secret|a password is never taken from the command line: use --password-stdin or --password-file FILE
2||settings Alpha Nonsense=1|unknown value name "Nonsense" (names: DISABLE_SELECT, DISABLE_INSERT, DISABLE_UPDATE, DISABLE_DELETE, DISABLE_{CALL, AllowAllSQL, AllowIUActions, MaintainConnect; --user for DBUserID)
2||settings Alpha AllowAllSQL=2|AllowAllSQL takes 0 or 1
2||bogus|unknown datasource command "bogus"
1||setup Nobody Database=$work/x.db|A problem was encountered trying to access the system registry. Error number 2 occurred.
1||setup Alpha DSN=x|The attribute name 'DSN' cannot be used.
1||setup Alpha A=1 a=2|The attribute 'a' is given twice.
1||setup Alpha --remove driver|The attribute name 'driver' cannot be used.
1||setup Alpha --driver Nope Database=$work/x.db|The data source 'Alpha' could not be changed: the driver 'Nope' is not installed, or the data source file cannot be written.
2||setup Alpha Database|datasource setup takes ATTRIBUTE=VALUE, not "Database"
2||setup Alpha --keep-theirs Database=$work/x.db|--keep-theirs has no meaning for a setup, which writes the definition whole (use --force)
CASES
grep -q '^\[New\]' "$system_ini" && fail "a refused add wrote: $(cat "$system_ini")"

# --- add: what the create dialog makes, connecting through unixODBC.
# before and after: nothing, then the definition as datasource show gives it.
made="{'Description': 'From a script', 'Database': '$work/made.db'}"
out=$("$ctl" --json datasource add "Made Here" --driver sqlite3 --description "From a script" "Database=$work/made.db" \
    --dry-run) || fail "add --dry-run: $?"
[ "$(printf '%s' "$out" | json "d['before'] is None and d['after']['attributes'] == $made")" = True ] ||
    fail "add --dry-run: $out"
grep -q '^\[Made Here\]' "$system_ini" && fail "add --dry-run wrote"
out=$("$ctl" --json datasource add "Made Here" --driver sqlite3 --description "From a script" "Database=$work/made.db") ||
    fail "add: $?"
shown=$("$ctl" --json datasource show "Made Here" | json 'd["attributes"]')
[ "$(printf '%s' "$out" | json "d['before'] is None and d['after'] == {'driver': 'SQLite3', 'attributes': $made} == {'driver': 'SQLite3', 'attributes': $shown}")" = True ] ||
    fail "add: $out"
grep -q "^\[Made Here\]$" "$system_ini" || fail "add: $(cat "$system_ini")"
awk '/^\[Made Here\]/{f=1;next} /^\[/{f=0} f' "$system_ini" | tr '\n' ' ' |
    grep -qx "Driver=SQLite3 Description=From a script Database=$work/made.db " ||
    fail "added section: $(cat "$system_ini")"
echo 'select 6*7;' | isql -b 'Made Here' | grep -q 42 || fail "the added data source does not connect"

# --- setup: the driver and attributes of an existing data source, as the
# Setup dialog changes them; isql connects with what it wrote.
section() { awk -v s="[$1]" '$0==s{f=1;next} /^\[/{f=0} f' "$system_ini" | tr '\n' ' '; }
python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("create table t(v)"); c.execute("insert into t values (\x27other\x27)"); c.commit()' "$work/other.db"
kept=$(cat "$system_ini")
out=$("$ctl" --json datasource setup "Made Here" "Database=$work/other.db" --dry-run) || fail "setup --dry-run: $?"
[ "$(printf '%s' "$out" | json "d['changed'] and d['dryRun'] and d['after']['attributes']['Database'] == '$work/other.db' and d['before']['attributes']['Database'] == '$work/made.db'")" = True ] ||
    fail "setup --dry-run: $out"
[ "$(cat "$system_ini")" = "$kept" ] || fail "setup --dry-run wrote"
out=$("$ctl" --json datasource setup "Made Here" --driver sqlite3 "database=$work/other.db" Timeout=5 --remove description) ||
    fail "setup: $?"
[ "$(printf '%s' "$out" | json "(d['changed'], d['before']['attributes'] == $made, d['after'])")" = \
  "(True, True, {'driver': 'SQLite3', 'attributes': {'Database': '$work/other.db', 'Timeout': '5'}})" ] || fail "setup: $out"
[ "$(section "Made Here")" = "Driver=SQLite3 Database=$work/other.db Timeout=5 " ] || fail "set up section: $(cat "$system_ini")"
echo 'select v from t;' | isql -b 'Made Here' | grep -q other || fail "the data source set up does not connect to its new database"
out=$("$ctl" --json datasource setup "Made Here" "Database=$work/other.db" --remove Nothing) || fail "setup again: $?"
[ "$(printf '%s' "$out" | json 'd["changed"]')" = False ] || fail "setup of what is stored changed something: $out"
# changed with odbcinst after show: 3 with the change named, nothing written; --force writes
base=$("$ctl" --json datasource show "Made Here" | json 'd["base"]')
printf '[Made Here]\nDriver=SQLite3\nDatabase=/srv/theirs.db\n' > "$work/theirs.ini"
odbcinst -i -s -l -f "$work/theirs.ini" >/dev/null || fail "odbcinst"
theirs=$(cat "$system_ini")
out=$("$ctl" --json datasource setup "Made Here" Timeout=9 --base "$base" 2>"$work/err"); rc=$?
[ "$rc" = 3 ] || fail "setup of a changed one: status $rc ($out)"
[ "$(printf '%s' "$out" | json 'd["error"]["message"]')" = \
  "Error number 1306 was encountered while attempting to access the Registry. The settings were not saved." ] ||
    fail "setup conflict: $out"
grep -q 'ODBC.INI\\Made Here, value ' "$work/err" || fail "setup conflict detail: $(cat "$work/err")"
[ "$(cat "$system_ini")" = "$theirs" ] || fail "the refused setup wrote"
"$ctl" datasource setup "Made Here" "Database=$work/other.db" --base "$base" --force >/dev/null || fail "setup --force: $?"
echo 'select v from t;' | isql -b 'Made Here' | grep -q other || fail "setup --force did not write"

# --- settings: the record with its credentials, and show.
printf 'Tiger\n' | "$ctl" datasource settings Alpha --user scott --password-stdin DISABLE_DELETE=1 AllowAllSQL=0 \
    >/dev/null || fail "settings: $?"
[ "$(stored Alpha DISABLE_DELETE)" = 1 ] || fail "DISABLE_DELETE not written"
[ "$(stored Alpha AllowAllSQL)" = 0 ] || fail "AllowAllSQL not written"
[ "$(stored Alpha MaintainConnect)" = 1 ] || fail "the default of MaintainConnect not written"
grep -q '^DBUserID=scott' "$work/system/KORIN.INI" || fail "KORIN.INI: $(cat "$work/system/KORIN.INI")"
grep -q 'Tiger' "$work/system/KORIN.INI" && fail "the password is not scrambled"
out=$("$ctl" --json datasource show Alpha) || fail "show Alpha: $?"
[ "$(printf '%s' "$out" | json '(d["values"]["DBUserID"], d["values"]["DISABLE_DELETE"], d["passwordSet"], d["driver"])')" = \
  "('scott', 1, True, 'SQLite3')" ] || fail "show Alpha: $out"
printf '%s' "$out" | grep -q Tiger && fail "show prints the password"
# a check box stored as another number than 0 or 1: shown, and kept, as the dialog's box shows it
"$vsreg" add "$tree\\Alpha" /v MaintainConnect /d 5 /f >/dev/null || fail "vsreg add"
[ "$("$ctl" --json datasource show Alpha | json 'd["values"]["MaintainConnect"]')" = 1 ] || fail "MaintainConnect 5 not shown as 1"
"$ctl" datasource settings Alpha AllowIUActions=1 >/dev/null || fail "settings over MaintainConnect 5: $?"
[ "$(stored Alpha MaintainConnect)" = 1 ] || fail "MaintainConnect 5 not saved as the box gives it: $(stored Alpha MaintainConnect)"
"$ctl" datasource settings Alpha AllowIUActions=0 >/dev/null || fail "settings AllowIUActions=0: $?"
# the password from a file; the same values again change nothing
printf 'Lion\nLion\n' > "$work/password"
out=$("$ctl" --json datasource settings Alpha --password-file "$work/password") || fail "--password-file: $?"
[ "$(printf '%s' "$out" | json 'd["passwordChanged"]')" = True ] || fail "--password-file: $out"
# without a scramble key a password cannot be stored: refused before anything is written
cp "$work/system/vestrel.conf" "$work/vestrel.conf.kept"
grep -v '^ScrambleKey=' "$work/vestrel.conf.kept" > "$work/system/vestrel.conf"
cp "$work/system/KORIN.INI" "$work/korin.kept"
journal_before=$("$vsreg" history "$tree\\Alpha" /json | wc -c)
err=$(printf 'Puma\n' | "$ctl" datasource settings Alpha --password-stdin DISABLE_INSERT=1 2>&1 >/dev/null)
[ $? = 1 ] || fail "a password without a scramble key was not refused with 1"
case "$err" in *"The password cannot be stored:"*) ;; *) fail "no scramble key: $err" ;; esac
cmp -s "$work/korin.kept" "$work/system/KORIN.INI" || fail "no scramble key: KORIN.INI changed"
[ "$(stored Alpha DISABLE_INSERT)" = 0 ] || fail "no scramble key: a switch was written"
[ "$("$vsreg" history "$tree\\Alpha" /json | wc -c)" = "$journal_before" ] || fail "no scramble key: journaled"
cp "$work/vestrel.conf.kept" "$work/system/vestrel.conf"
out=$("$ctl" --json datasource settings Alpha --user scott DISABLE_DELETE=1) || fail "settings again: $?"
[ "$(printf '%s' "$out" | json 'd["changed"]')" = False ] || fail "the stored values changed something: $out"
# a switch another program changed after show: 3, kept; --keep-theirs keeps it and writes the rest
base=$("$ctl" --json datasource show Alpha | json 'd["base"]')
"$vsreg" add "$tree\\Alpha" /v AllowIUActions /d 1 /f >/dev/null || fail "vsreg add"
out=$("$ctl" --json datasource settings Alpha AllowIUActions=0 MaintainConnect=0 --base "$base" 2>"$work/err"); rc=$?
[ "$rc" = 3 ] || fail "settings conflict: status $rc"
[ "$(printf '%s' "$out" | json 'd["error"]["message"]')" = \
  "Error number 1306 was encountered while attempting to access the Registry. The settings were not saved." ] ||
    fail "settings conflict: $out"
grep -q 'value AllowIUActions: read "0", now "1"; changed by .* with vsreg at ' "$work/err" ||
    fail "settings conflict detail: $(cat "$work/err")"
[ "$(printf '%s' "$out" | json '[(c["name"], c["read"], c["stored"], c["program"], c["key"].endswith("DataSources\\Alpha")) for c in d["error"]["conflicts"]]')" = \
  "[('AllowIUActions', '0', '1', 'vsreg', True)]" ] || fail "settings conflict objects: $out"
[ "$(stored Alpha MaintainConnect)" = 1 ] || fail "the conflict wrote"
"$ctl" datasource settings Alpha AllowIUActions=0 MaintainConnect=0 --base "$base" --keep-theirs >/dev/null ||
    fail "keep-theirs: $?"
[ "$(stored Alpha AllowIUActions)" = 1 ] || fail "keep-theirs overwrote AllowIUActions"
[ "$(stored Alpha MaintainConnect)" = 0 ] || fail "keep-theirs did not write MaintainConnect"

# --- delete: changed with odbcinst or vsreg after show gives 3 and keeps it.
for other in odbcinst vsreg; do
    base=$("$ctl" --json datasource show gamma | json 'd["base"]')
    if [ "$other" = odbcinst ]; then
        printf '[gamma]\nDriver=SQLite3\nDatabase=/srv/theirs.db\n' > "$work/theirs.ini"
        odbcinst -i -s -l -f "$work/theirs.ini" >/dev/null || fail "odbcinst"
    else
        "$vsreg" add 'HKLM\SOFTWARE\ODBC\ODBC.INI\gamma' /v Timeout /d 9 /f >/dev/null || fail "vsreg"
    fi
    theirs=$(cat "$system_ini")
    out=$("$ctl" --json datasource delete gamma --base "$base" 2>"$work/err"); rc=$?
    [ "$rc" = 3 ] || fail "[$other] delete of a changed one: status $rc ($out)"
    [ "$(printf '%s' "$out" | json 'd["error"]["message"]')" = \
      "Error number 1306 was encountered while attempting to access the Registry. The data source was not deleted." ] ||
        fail "[$other] delete conflict: $out"
    grep -q 'ODBC.INI\\gamma, value ' "$work/err" || fail "[$other] delete conflict detail: $(cat "$work/err")"
    [ "$(printf '%s' "$out" | json 'all(c["key"].endswith("ODBC.INI\\gamma") and c["changedHere"] for c in d["error"]["conflicts"]) and len(d["error"]["conflicts"]) > 0')" = True ] ||
        fail "[$other] delete conflict objects: $out"
    [ "$(cat "$system_ini")" = "$theirs" ] || fail "[$other] the refused delete wrote"
done
for bad in not-a-base "$("$ctl" --json datasource show Alpha | json 'd["base"]')"; do
    "$ctl" datasource delete gamma --base "$bad" >/dev/null 2>&1; rc=$?
    [ "$rc" = 2 ] || fail "delete gamma with a base that is not its own: status $rc"
done
"$ctl" datasource delete gamma --base "$base" --force >/dev/null || fail "delete --force: $?"
grep -q '^\[gamma\]' "$system_ini" && fail "delete --force left gamma"
"$ctl" datasource delete beta --dry-run >/dev/null || fail "delete --dry-run: $?"
grep -q '^\[beta\]' "$system_ini" || fail "delete --dry-run deleted"
out=$("$ctl" --json datasource delete beta) || fail "delete: $?"
[ "$(printf '%s' "$out" | json '(d["before"]["driver"], sorted(d["before"]["attributes"]), d["after"])')" = \
  "('SQLite3', ['Database'], None)" ] || fail "delete: $out"
[ "$("$ctl" datasource list | tr '\n' ' ')" = "Alpha Made Here Pg " ] || fail "after the deletes: $("$ctl" datasource list)"

# --- verify: SQLite, PostgreSQL with the right and a wrong password, a
# server that never answers ended by --login-timeout.
out=$("$ctl" --json datasource verify Alpha) || fail "verify Alpha: $? $out"
[ "$(printf '%s' "$out" | json 'd["message"].splitlines()[0]')" = \
  "A connection to 'Alpha' was successfully made by the ODBC Driver Manager." ] || fail "verify Alpha: $out"
if [ -n "${VESTREL_TEST_PG_PASSWORD:-}" ]; then
    printf '%s\n' "$VESTREL_TEST_PG_PASSWORD" | "$ctl" datasource settings Pg --user postgres --password-stdin \
        >/dev/null || fail "settings Pg"
    "$ctl" datasource verify Pg >/dev/null || fail "verify Pg with the right password: $?"
    printf 'wrong\n' | "$ctl" datasource settings Pg --password-stdin >/dev/null || fail "settings Pg wrong"
    out=$("$ctl" --json datasource verify Pg 2>/dev/null); rc=$?
    [ "$rc" = 1 ] || fail "verify Pg with a wrong password: status $rc"
    [ "$(printf '%s' "$out" | json 'd["error"]["message"].splitlines()[1]')" = "source 'Pg'." ] ||
        fail "verify Pg failure text: $out"
    [ "$(printf '%s' "$out" | json 'd["error"]["diagnostics"][0]["sqlState"]')" = 08001 ] ||
        fail "verify Pg diagnostics: $out"
    printf '%s' "$out" | grep -q 'password authentication failed' || fail "verify Pg driver message: $out"
else
    fail "no PostgreSQL server (run through with-postgres.sh)"
fi
port_file=$work/silent-port
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True: held.append(s.accept()[0])
' "$port_file" &
silent=$!
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
postgres Hang "$(cat "$port_file")" >> "$system_ini"
"$ctl" datasource settings Hang --user postgres >/dev/null || fail "settings Hang"
out=$("$ctl" --json datasource verify Hang --login-timeout 1 2>/dev/null); rc=$?
[ "$rc" = 1 ] || fail "verify Hang: status $rc"
printf '%s' "$out" | json 'd["error"]["detail"]' | grep -q 'No answer within 1 seconds' || fail "verify Hang: $out"
pgrep -f "$work/bin/vestrel-odbc-connect" >/dev/null && fail "a helper outlived vestrelctl"
kill "$silent"; wait "$silent" 2>/dev/null; silent=""

# --- another machine: the list only; every other command is refused with 6.
sqlite "Far One" > "$work/machines/far/odbc/odbc.ini"
sqlite "far two" >> "$work/machines/far/odbc/odbc.ini"
[ "$("$ctl" -r far datasource list | tr '\n' ' ')" = "Far One far two " ] || fail "-r far list"
out=$("$ctl" -r far --json show datasources) || fail "-r far show datasources: $?"
[ "$(printf '%s' "$out" | json 'd["values"]["datasources"]')" = "['Far One', 'far two']" ] || fail "-r far show: $out"
for args in "show Alpha" "add X --driver SQLite3" "setup Alpha Database=/x.db" "delete Alpha" "settings Alpha --user u" "verify Alpha"; do
    out=$("$ctl" -r far --json datasource $args 2>"$work/err"); rc=$?
    [ "$rc" = 6 ] || fail "-r far $args: status $rc"
    [ "$(printf '%s' "$out" | json '(d["error"]["message"], d["error"]["detail"])')" = \
      "('datasource ${args%% *} is not available for another machine (far).', 'For another machine the Data Sources page only lists its data sources.')" ] ||
        fail "-r far $args: $out"
done
grep -q '^\[Alpha\]' "$system_ini" || fail "a remote command changed this machine"
out=$("$ctl" -r nosuchmachine --json datasource list 2>/dev/null); rc=$?
[ "$rc" = 4 ] || fail "-r nosuchmachine list: status $rc ($out)"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "datasource: all passed"
