#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Deep key chains against the real vsreg: a 25,000-level key is refused with
# 87 and a clear message however it is made (import, add, the remote
# helper's create request), and chains an older store may already hold
# (25,000 and 50,000 levels, written straight into SQLite) are queried,
# exported and deleted without a crash, with memory linear in the depth.
# Usage: deep-chains.sh VSREG STANDIN_SSH
set -u
vsreg=$1 standin=$2
work=$(mktemp -d /tmp/vsreg-deep-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

chain() {  # chain LEVELS: k\k\...\k
    python3 -c "import sys; print('\\\\'.join(['k'] * int(sys.argv[1])), end='')" "$1"
}

# expect_refused WHAT MESSAGE-PART COMMAND...
expect_refused() {
    local what=$1 part=$2
    shift 2
    local err status
    err=$("$@" 2>&1 >/dev/null)
    status=$?
    [ "$status" = 1 ] || fail "$what: exit status $status"
    [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "$what: not one error line: ${err:0:300}"
    case $err in *"$part"*) ;; *) fail "$what: message lacks '$part': ${err:0:300}" ;; esac
    case $err in *"error 87 "*) ;; *) fail "$what: not error 87: ${err:0:300}" ;; esac
    [ "${#err}" -lt 400 ] || fail "$what: a ${#err}-character message"
    echo "ok, $what: ${err:0:160}"
}

deep=$(chain 25000)
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\%s]\n"v"="1"\n' "$deep" >"$work/deep.reg"
expect_refused "import of a 25,000-level key" ":3:2: the key is deeper than 512 levels" "$vsreg" import "$work/deep.reg"
expect_refused "add of a 25,000-level key" "at most 512 levels deep" "$vsreg" add "HKLM\\$deep"
expect_refused "add of a 513-level key" "at most 512 levels deep" "$vsreg" add "HKLM\\$(chain 513)"
"$vsreg" add "HKLM\\$(chain 512)" || fail "a 512-level key was refused"
"$vsreg" delete "HKLM\\k" /f || fail "deleting the 512-level chain"

# The remote helper's create request, through a stand-in ssh that runs
# "vsreg serve" on this machine against its own directory.
export VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg VESTREL_TEST_MACHINES=$work/machines
mkdir -p "$VESTREL_TEST_MACHINES/far"
expect_refused "remote create of a 25,000-level key" "at most 512 levels deep" "$vsreg" add "\\\\far\\HKLM\\$deep"
[ ! -e "$VESTREL_TEST_MACHINES/far/registry/machine.db" ] ||
    [ -z "$(VESTREL_REGISTRY_DIR=$VESTREL_TEST_MACHINES/far/registry "$vsreg" query 'HKLM\k' 2>/dev/null)" ] ||
    fail "the remote refusal left keys behind"
unset VESTREL_SSH
[ -z "$("$vsreg" query 'HKLM\k' 2>/dev/null)" ] || fail "refused requests left keys behind"

# Chains an older store may hold, written straight into the store's tables.
# make_chain LEVELS under HKLM\Old
make_chain() {
    rm -rf "$VESTREL_REGISTRY_DIR"
    "$vsreg" add 'HKLM\Old' || return 1
    python3 - "$VESTREL_REGISTRY_DIR/machine.db" "$1" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
parent = db.execute("SELECT id FROM keys WHERE folded='old'").fetchone()[0]
for _ in range(int(sys.argv[2])):
    parent = db.execute("INSERT INTO keys(parent,name,folded) VALUES(?,?,?)", (parent, "k", "k")).lastrowid
db.execute("INSERT INTO vals VALUES(?,?,?,?,?,?)", (parent, "v", "v", 1, 1, b"deep\0"))
db.commit()
EOF
}
# peak_kb COMMAND...: the command's peak resident memory in KB; fails the
# command's way when it fails.
peak_kb() {
    /usr/bin/time -o "$work/peak" -f '%M' "$@" >/dev/null 2>"$work/peak-err" || {
        cat "$work/peak-err" >&2
        return 1
    }
    tail -1 "$work/peak"
}

declare -A peak
for levels in 12500 25000; do
    make_chain $levels || { fail "building a $levels-level chain"; continue; }
    peak[query$levels]=$(peak_kb "$vsreg" query 'HKLM\Old' /s) || fail "query /s at $levels levels"
    lines=$("$vsreg" query 'HKLM\Old' /s | grep -c '^HKEY_LOCAL_MACHINE')
    [ "$lines" = $((levels + 1)) ] || fail "query /s at $levels levels listed $lines keys"
done
for levels in 2500 5000; do
    make_chain $levels || { fail "building a $levels-level chain"; continue; }
    peak[export$levels]=$(peak_kb "$vsreg" export 'HKLM\Old' "$work/old-$levels.reg" /y) || fail "export at $levels levels"
done
for levels in 25000 50000; do
    make_chain $levels || { fail "building a $levels-level chain"; continue; }
    peak[delete$levels]=$(peak_kb "$vsreg" delete 'HKLM\Old' /f) || fail "delete at $levels levels"
    "$vsreg" query 'HKLM\Old' >/dev/null 2>&1 && fail "delete at $levels levels left the key"
done
# Linear memory: twice the depth takes well under four times the memory
# (an export's file itself grows with the square of the depth).
for pair in query:12500:25000 delete:25000:50000; do
    IFS=: read -r what small large <<<"$pair"
    a=${peak[$what$small]:-0} b=${peak[$what$large]:-0}
    echo "$what peak memory: $a KB at $small levels, $b KB at $large levels"
    [ "$a" -gt 0 ] && [ $((b * 10)) -lt $((a * 25)) ] || fail "$what memory grows faster than the depth"
done
echo "export peak memory: ${peak[export2500]:-?} KB at 2500 levels, ${peak[export5000]:-?} KB at 5000 levels"

[ "$failures" = 0 ] || exit 1
echo "deep chains: all refused or walked"
