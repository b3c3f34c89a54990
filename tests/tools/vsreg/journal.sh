#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The change journal through real vsreg processes: concurrent writers,
# kill -9 in the middle of an import (journal and store agree every time),
# the bound of vestrel.conf, credentials absent from the hive file, an old
# hive gaining the journal, undo (an import that made and deleted keys, a
# refused undo, /f, a set without data), history filters, and diff of keys,
# .reg files and two machines through the stand-in ssh.
# Usage: journal.sh VSREG STANDIN_SSH
set -u
vsreg=$1 standin=$2
work=$(mktemp -d /tmp/vsreg-journal-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/system
mkdir -p "$VESTREL_SYSTEM_DIR"
db=$VESTREL_REGISTRY_DIR/machine.db
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
sql() { python3 - "$db" "$1" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=30)
for row in c.execute(sys.argv[2]): print("|".join("" if v is None else str(v) for v in row))
c.commit()
PY
}
sets_of() { "$vsreg" history "$1" /s | awk '{print $2}' | sort -u; }

# --- concurrent writers: 8 processes x 20 commands; one change set each,
# and the journal's last data of every value is the stored one.
for w in 1 2 3 4 5 6 7 8; do
    ( for i in $(seq 20); do "$vsreg" add "HKLM\\Conc\\W$w" /v "v$((i % 3))" /d "$w-$i" /f || exit 1; done ) &
done
wait
n=$(sets_of 'HKLM\Conc' | wc -l)
# the first add of each writer also makes the keys, in the same change set
[ "$n" = 160 ] || fail "concurrent writers: $n change sets, expected 160"
for w in 1 2 3 4 5 6 7 8; do
    for v in 0 1 2; do
        stored=$("$vsreg" query "HKLM\\Conc\\W$w" /v "v$v" | awk 'NF==3{print $3}')
        journaled=$(sql "SELECT CAST(new_data AS TEXT) FROM journal WHERE key='Conc\\W$w' AND name='v$v' ORDER BY seq DESC LIMIT 1" | tr -d '\0')
        [ "$stored" = "$journaled" ] || fail "writer $w v$v: stored '$stored', journal says '$journaled'"
    done
done

# --- kill -9 in the middle of an import: all or nothing, in both.
for round in 1 2 3 4 5 6 7 8; do
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        for k in $(seq 60); do
            printf '[HKEY_LOCAL_MACHINE\\Killed%d\\K%d]\r\n' "$round" "$k"
            for v in $(seq 50); do printf '"v%d"="some text %d %d"\r\n' "$v" "$k" "$v"; done
            printf '\r\n'
        done
    } > "$work/big.reg"
    "$vsreg" import "$work/big.reg" &
    pid=$!
    sleep "0.0$((round * 3))"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    values=$(sql "SELECT count(*) FROM vals WHERE key IN (SELECT id FROM keys WHERE parent=(SELECT id FROM keys WHERE parent=0 AND folded='killed$round'))")
    entries=$(sql "SELECT count(*) FROM journal WHERE folded LIKE 'killed$round\\k%' AND action='set'")
    [ "$values" = "$entries" ] || fail "kill -9 round $round: $values values stored, $entries journaled"
    case "$values" in 0|3000) ;; *) fail "kill -9 round $round: $values of 3000 values (half an import)" ;; esac
done

# --- credentials: journaled as changed, never with their data (the file is
# vacuumed first, so only live rows can hold them).
ds='HKLM\Software\Pellory\Vestrel\CurrentVersion\DataSources\Sales'
"$vsreg" add "$ds" /v Password /d Zq8SecretFirst
"$vsreg" add "$ds" /v Password /d Zq8SecretSecond /f
"$vsreg" add "$ds" /v UserID /d Zq8UserName
"$vsreg" delete "$ds" /v Password /f
"$vsreg" delete "$ds" /v UserID /f
"$vsreg" add "$ds" /v AllowAllSQL /d 1
sql "VACUUM" >/dev/null
sql "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
for secret in Zq8SecretFirst Zq8SecretSecond Zq8UserName; do
    if grep -a -q -s "$secret" "$db" "$db-wal"; then fail "credential $secret is in the hive file"; fi
done
lines=$("$vsreg" history "$ds" | grep -c '(data not kept)')
[ "$lines" = 5 ] || fail "credentials: $lines entries without data, expected 5"
"$vsreg" history "$ds" | grep -q '"AllowAllSQL": (none) -> REG_SZ 1' || fail "credentials: an ordinary value lost its data"
cred=$("$vsreg" history "$ds" | grep '"Password"' | head -1 | awk '{print $2}')
"$vsreg" undo "$cred" 2>"$work/undo.err" && fail "undo of a credential change set succeeded"
grep -q 'journaled without its data' "$work/undo.err" || fail "refused undo does not name the value: $(cat "$work/undo.err")"

# --- undo of an import that creates and deletes keys
"$vsreg" add 'HKLM\App\Old\Deep' /v keep /d yes
"$vsreg" add 'HKLM\App' /v Port /t REG_DWORD /d 80
"$vsreg" export 'HKLM\App' "$work/before.reg" /y
printf 'Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_LOCAL_MACHINE\\App\\Old]\r\n\r\n[HKEY_LOCAL_MACHINE\\App\\New\\Sub]\r\n"x"="1"\r\n\r\n[HKEY_LOCAL_MACHINE\\App]\r\n"Port"=dword:00000050\r\n"Port"=dword:00000051\r\n' > "$work/change.reg"
"$vsreg" import "$work/change.reg"
set=$("$vsreg" history 'HKLM\App' | head -1 | awk '{print $2}')
"$vsreg" undo "$set" >/dev/null || fail "undo of the import failed"
"$vsreg" export 'HKLM\App' "$work/after.reg" /y
cmp -s "$work/before.reg" "$work/after.reg" || fail "undo of the import did not restore the tree"
undoSet=$("$vsreg" history 'HKLM\App' | head -1 | awk '{print $2}')
[ "$undoSet" != "$set" ] || fail "the undo is not a change set of its own"
"$vsreg" undo "$undoSet" >/dev/null || fail "undo of the undo failed"
"$vsreg" query 'HKLM\App\New\Sub' /v x >/dev/null 2>&1 || fail "undo of the undo did not redo the import"

# --- refused after a later change, then /f
"$vsreg" add 'HKLM\App' /v Mode /d first
s1=$("$vsreg" history 'HKLM\App' | head -1 | awk '{print $2}')
"$vsreg" add 'HKLM\App' /v Mode /d second /f
"$vsreg" undo "$s1" 2>"$work/refused.err" && fail "undo after a later change succeeded"
grep -q '"Mode" has changed since' "$work/refused.err" || fail "refused undo does not name the value: $(cat "$work/refused.err")"
[ "$("$vsreg" query 'HKLM\App' /v Mode | awk 'NF==3{print $3}')" = second ] || fail "refused undo changed something"
"$vsreg" undo "$s1" /f >/dev/null || fail "undo /f failed"
"$vsreg" query 'HKLM\App' /v Mode >/dev/null 2>&1 && fail "undo /f left the value"
"$vsreg" undo 0123456789ab 2>/dev/null; [ $? = 1 ] || fail "undo of an unknown set"

# --- history filters and JSON
count=$("$vsreg" history 'HKLM\App' /s /json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
[ "$count" -gt 5 ] || fail "history /json: $count entries"
"$vsreg" history 'HKLM\App' /s /user nobody-else | grep -q . && fail "history /user shows other users"
"$vsreg" history 'HKLM\App' /s /since 2000-01-01 | grep -q . || fail "history /since 2000-01-01 is empty"
"$vsreg" history 'HKLM\App' /s /since 2999-01-01 | grep -q . && fail "history /since the future is not empty"
"$vsreg" history 'HKLM\App' /since yesterday 2>/dev/null && fail "history /since took a bad time"

# --- the bound: entries, then days, pruned by the writes themselves
printf '[Settings]\nJournalEntries=40\n' > "$VESTREL_SYSTEM_DIR/vestrel.conf"
for i in $(seq 30); do "$vsreg" add 'HKLM\Bound' /v "v$i" /d "$i"; done
n=$(sql "SELECT count(*) FROM journal")
[ "$n" = 40 ] || fail "bound of 40 entries: $n entries"
printf '[Settings]\nJournalEntries=0\nJournalDays=30\n' > "$VESTREL_SYSTEM_DIR/vestrel.conf"
sql "UPDATE journal SET time=time-40*86400 WHERE seq IN (SELECT seq FROM journal ORDER BY seq LIMIT 10)" >/dev/null
"$vsreg" add 'HKLM\Bound' /v last /d x
old=$(sql "SELECT count(*) FROM journal WHERE time < strftime('%s','now') - 30*86400")
[ "$old" = 0 ] || fail "bound of 30 days: $old old entries left"
rm "$VESTREL_SYSTEM_DIR/vestrel.conf"

# --- data over JournalValueBytes: length and digest only. An undo that needs
# it says so and changes nothing; one that needs only the digest works.
printf '[Settings]\nJournalValueBytes=1000\nJournalEntries=abc\n' > "$VESTREL_SYSTEM_DIR/vestrel.conf"
big=$(head -c 1500 /dev/urandom | od -An -tx1 | tr -d ' \n')
"$vsreg" add 'HKLM\Large' /v Blob /t REG_BINARY /d "$big" /f 2>"$work/bound.err"
grep -q 'JournalEntries=abc is not a whole number from 0 to .*; the default 100000 is used' "$work/bound.err" ||
    fail "a bad bound is not reported: $(cat "$work/bound.err")"
sha=$(printf '%s' "$big" | xxd -r -p | sha256sum | cut -c1-64)
"$vsreg" history 'HKLM\Large' | grep -q "\"Blob\": (none) -> REG_BINARY (1500 bytes, sha256 $sha)$" ||
    fail "large data in history: $("$vsreg" history 'HKLM\Large' 2>&1 | head -1 | cut -c1-200)"
made=$("$vsreg" history 'HKLM\Large' 2>/dev/null | head -1 | awk '{print $2}')
"$vsreg" add 'HKLM\Large' /v Blob /t REG_BINARY /d 0102 /f 2>/dev/null
replaced=$("$vsreg" history 'HKLM\Large' 2>/dev/null | head -1 | awk '{print $2}')
"$vsreg" undo "$replaced" 2>"$work/large.err"; rc=$?
[ $rc = 1 ] && grep -q '"Blob": its old data (1500 bytes) was journaled by length and digest only, cannot be put back' "$work/large.err" ||
    fail "undo that needs large data: $rc $(cat "$work/large.err")"
[ "$("$vsreg" query 'HKLM\Large' /v Blob 2>/dev/null | awk 'NF==3{print $3}')" = 0102 ] || fail "a refused undo changed the value"
"$vsreg" undo "$made" 2>"$work/large.err" && fail "undo over a later change of large data succeeded"
grep -q '"Blob" has changed since' "$work/large.err" || fail "undo of large data: $(cat "$work/large.err")"
"$vsreg" add 'HKLM\Large' /v Blob /t REG_BINARY /d "$big" /f 2>/dev/null
again=$("$vsreg" history 'HKLM\Large' 2>/dev/null | head -1 | awk '{print $2}')
"$vsreg" undo "$again" >/dev/null 2>&1 || fail "undo by the digest of large data failed"
[ "$("$vsreg" query 'HKLM\Large' /v Blob 2>/dev/null | awk 'NF==3{print $3}')" = 0102 ] || fail "undo by digest did not restore"
rm "$VESTREL_SYSTEM_DIR/vestrel.conf"

# --- history reads the journal page by page: every entry once, in order.
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Paged]\r\n'
    for v in $(seq 2500); do printf '"v%d"="%d"\r\n' "$v" "$v"; done
} > "$work/paged.reg"
"$vsreg" import "$work/paged.reg"
"$vsreg" history 'HKLM\Paged' > "$work/paged.txt"
[ "$(wc -l < "$work/paged.txt")" = 2501 ] || fail "paged history: $(wc -l < "$work/paged.txt") lines"
[ "$(awk '{print $7}' "$work/paged.txt" | sed -n '1p;2500p' | tr '\n' ' ')" = '"v2500": "v1": ' ] || fail "paged history order"
"$vsreg" history 'HKLM\Paged' /json | python3 -c '
import json, sys
seqs = [e["sequence"] for e in json.load(sys.stdin)]
assert len(seqs) == 2501 and seqs == sorted(seqs, reverse=True) and len(set(seqs)) == 2501, len(seqs)' ||
    fail "paged history /json"

# --- history streams: 100,000 entries (a hive of its own) are printed in the
# memory of a page, as text and as JSON.
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Many]\r\n'
    seq 100000 | awk '{ printf "\"value%d\"=\"a text of some length, %d\"\r\n", $1, $1 }'
} > "$work/many.reg"
VESTREL_REGISTRY_DIR=$work/many "$vsreg" import "$work/many.reg" || fail "import of 100,000 values"
for form in text /json; do
    VESTREL_REGISTRY_DIR=$work/many /usr/bin/time -f %M -o "$work/rss" \
        "$vsreg" history 'HKLM\Many' ${form#text} > "$work/many.out" || fail "history $form of 100,000 entries"
    [ "$(grep -o '"value[0-9][0-9]*"' "$work/many.out" | wc -l)" = 100000 ] || fail "history $form: not every entry"
    [ "$(cat "$work/rss")" -lt 40000 ] || fail "history $form of 100,000 entries held $(cat "$work/rss") KB"
done
rm -rf "$work/many" "$work/many.reg" "$work/many.out"

# --- a hive made before the journal: opens, and gains it at its first write
sql "DROP TABLE journal" >/dev/null
"$vsreg" query 'HKLM\App' >/dev/null || fail "a hive without the journal does not open"
"$vsreg" history 'HKLM' /s | grep -q . && fail "a hive without the journal shows history"
"$vsreg" add 'HKLM\App' /v After /d 1
"$vsreg" history 'HKLM\App' | grep -q '"After"' || fail "the old hive did not gain the journal"

# --- diff: keys, .reg files, equal trees, two machines, exit codes
"$vsreg" export 'HKLM\App' "$work/app.reg" /y
"$vsreg" diff 'HKLM\App' "$work/app.reg" /s >/dev/null; [ $? = 0 ] || fail "diff of a key and its export"
"$vsreg" add 'HKLM\App\New' /v extra /d 1
"$vsreg" diff "$work/app.reg" 'HKLM\App' /s > "$work/diff.out"; [ $? = 1 ] || fail "diff of different trees"
grep -q '^> \\New: "extra" = REG_SZ 1$' "$work/diff.out" || fail "diff output: $(cat "$work/diff.out")"
"$vsreg" diff 'HKLM\App' 'HKLM\Missing' 2>/dev/null; [ $? = 2 ] || fail "diff of a missing key is not status 2"
machines=$work/machines
mkdir -p "$machines/far" "$machines/near"
export VESTREL_TEST_MACHINES=$machines VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg
"$vsreg" import "$work/app.reg" '\\far'
"$vsreg" import "$work/app.reg" '\\near'
"$vsreg" diff '\\far\HKLM\App' '\\near\HKLM\App' /s; [ $? = 0 ] || fail "diff of two equal machines"
"$vsreg" add '\\near\HKLM\App' /v Port /t REG_DWORD /d 99 /f
"$vsreg" diff '\\far\HKLM\App' '\\near\HKLM\App' /s /json > "$work/diff.json"; [ $? = 1 ] || fail "diff of two machines"
python3 - "$work/diff.json" <<'PY' || fail "diff /json of two machines: $(cat "$work/diff.json")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["equal"] is False
[e] = d["differences"]
assert e["kind"] == "different" and e["value"] == "Port" and e["a"]["data"] == 81 and e["b"]["data"] == 99, e
PY
"$vsreg" history '\\near\HKLM\App' | grep -q 'vsreg serve  set  \\\\near\\HKLM\\App  "Port": REG_DWORD 0x51 -> REG_DWORD 0x63' ||
    fail "remote history: $("$vsreg" history '\\near\HKLM\App' | head -3)"
"$vsreg" import "$work/paged.reg" '\\near'
[ "$("$vsreg" history '\\near\HKLM\Paged' | grep -o '  "v[0-9]*": ' | sort -u | wc -l)" = 2500 ] ||
    fail "paged remote history: $("$vsreg" history '\\near\HKLM\Paged' | wc -l) lines"
printf '[Settings]\nJournalValueBytes=1000\n' > "$VESTREL_SYSTEM_DIR/vestrel.conf"
"$vsreg" add '\\near\HKLM\Large' /v Blob /t REG_BINARY /d "$big" /f
"$vsreg" history '\\near\HKLM\Large' | grep -q "\"Blob\": (none) -> REG_BINARY (1500 bytes, sha256 $sha)$" ||
    fail "large data in remote history: $("$vsreg" history '\\near\HKLM\Large' | head -1 | cut -c1-200)"
lset=$("$vsreg" history '\\near\HKLM\Large' | head -1 | awk '{print $2}')
"$vsreg" undo "$lset" '\\near' >/dev/null || fail "remote undo by the digest of large data failed"
"$vsreg" query '\\near\HKLM\Large' >/dev/null 2>&1 && fail "remote undo by digest left the key"
rm "$VESTREL_SYSTEM_DIR/vestrel.conf"
rset=$("$vsreg" history '\\near\HKLM\App' | head -1 | awk '{print $2}')
"$vsreg" undo "$rset" '\\near' >/dev/null || fail "remote undo failed"
"$vsreg" diff '\\far\HKLM\App' '\\near\HKLM\App' /s; [ $? = 0 ] || fail "remote undo did not restore"

# --- the far machine's odbc.ini through its helper: journaled by key and
# attribute name, the data in the file only, and the set refuses undo.
mkdir -p "$machines/far/odbc"
odbc='\\far\HKLM\Software\ODBC\ODBC.INI'
"$vsreg" add "$odbc\ODBC Data Sources" /v Stock /d Zq8Driver /f || fail "remote odbc.ini write"
"$vsreg" add "$odbc\Stock" /v Password /d Zq8OdbcSecret /f || fail "remote odbc.ini write"
grep -q '^Password *= *Zq8OdbcSecret' "$machines/far/odbc/odbc.ini" || fail "remote odbc.ini: $(cat "$machines/far/odbc/odbc.ini")"
"$vsreg" history "$odbc" /s > "$work/odbc.history"
grep -q 'vsreg serve  set  \\\\far\\HKLM\\Software\\ODBC\\ODBC.INI\\Stock  "Password"  (data not kept)$' "$work/odbc.history" ||
    fail "remote odbc.ini history: $(cat "$work/odbc.history")"
[ "$(wc -l < "$work/odbc.history")" = 3 ] || fail "remote odbc.ini history: $(cat "$work/odbc.history")"
fardb=$machines/far/registry/machine.db
python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("PRAGMA wal_checkpoint(TRUNCATE)")' "$fardb"
if grep -a -q -s Zq8 "$fardb" "$fardb-wal"; then fail "odbc.ini data is in the far hive file"; fi
oset=$(head -1 "$work/odbc.history" | awk '{print $2}')
cp "$machines/far/odbc/odbc.ini" "$work/odbc.before"
"$vsreg" undo "$oset" '\\far' 2>"$work/odbc.undo"
[ $? = 1 ] && grep -q 'cannot be undone whole' "$work/odbc.undo" || fail "remote odbc.ini undo: $(cat "$work/odbc.undo")"
cmp -s "$machines/far/odbc/odbc.ini" "$work/odbc.before" || fail "a refused undo changed odbc.ini"

# --- a helper of protocol version 1 keeps no journal: told apart by its
# greeting, it still serves every other command.
VESTREL_SSH=$(dirname "$standin")/version1-relay "$vsreg" history '\\far\HKLM\App' 2>"$work/v1.err"
[ $? = 1 ] && grep -q 'keeps no change journal' "$work/v1.err" || fail "history through a version 1 helper: $(cat "$work/v1.err")"
VESTREL_SSH=$(dirname "$standin")/version1-relay "$vsreg" add '\\far\HKLM\App' /v ByOld /d 1 || fail "a write through a version 1 helper"
"$vsreg" query '\\far\HKLM\App' /v ByOld >/dev/null || fail "the write through a version 1 helper is missing"

echo "journal: $failures failures"
[ "$failures" = 0 ]
