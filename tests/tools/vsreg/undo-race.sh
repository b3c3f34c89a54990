#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vsreg undo racing a vsreg add to the same value, 40 rounds of real
# processes: the undo either finds the value as its change set left it and
# puts it back in the same step, or changes nothing; a write that lands
# meanwhile is never overwritten.
# Usage: undo-race.sh VSREG
set -u
vsreg=$1
work=$(mktemp -d /tmp/vsreg-undo-race-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/system
mkdir -p "$VESTREL_SYSTEM_DIR"
db=$VESTREL_REGISTRY_DIR/machine.db
sql() { python3 - "$db" "$1" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=30)
for row in c.execute(sys.argv[2]): print("|".join("" if v is None else str(v) for v in row))
PY
}
overwritten=0 undone=0 refused=0
for round in $(seq 40); do
    "$vsreg" add 'HKLM\Race' /v V /d "base-$round" /f >/dev/null || { echo "FAIL: base write $round"; exit 1; }
    set=$("$vsreg" history 'HKLM\Race' | head -1 | awk '{print $2}')
    "$vsreg" undo "$set" >/dev/null 2>"$work/undo.err" &
    undo=$!
    sleep "0.00$((round % 10))"
    "$vsreg" add 'HKLM\Race' /v V /d "other-$round" /f >/dev/null || { echo "FAIL: add $round"; exit 1; }
    if wait "$undo"; then undone=$((undone + 1)); else refused=$((refused + 1)); fi
    # Only a write that replaced the other writer's data has it as its old data.
    n=$(sql "SELECT count(*) FROM journal WHERE name='V' AND CAST(old_data AS TEXT) LIKE 'other-$round%'")
    [ "$n" = 0 ] || overwritten=$((overwritten + 1))
done
echo "undo race: $undone undone, $refused refused, $overwritten of 40 writes overwritten"
[ "$overwritten" = 0 ] || { echo "FAIL: the undo overwrote a concurrent write"; exit 1; }

# The same race with its moment fixed, which the rounds above may never hit:
# through a connection whose relay has another vsreg write the value after
# the undo read it and before its batch arrives. The undo is refused and
# names the value; the other write stays.
fakes=$(cd "$(dirname "$0")/../../fakes/ssh" && pwd)
machines=$work/machines
mkdir -p "$machines/far"
far() { VESTREL_REGISTRY_DIR=$machines/far/registry XDG_CONFIG_HOME=$machines/far/config "$vsreg" "$@"; }
far add 'HKLM\Race' /v V /d base /f >/dev/null || { echo "FAIL: far base write"; exit 1; }
set=$(far history 'HKLM\Race' | head -1 | awk '{print $2}')
VESTREL_SSH=$fakes/standin-ssh VESTREL_TEST_MACHINES=$machines VESTREL_TEST_VSREG=$fakes/write-before-batch-relay \
    RELAY_VSREG=$vsreg RELAY_BEFORE_BATCH="$vsreg add 'HKLM\\Race' /v V /d other /f" \
    "$vsreg" undo "$set" '\\far' >/dev/null 2>"$work/far.err" && { echo "FAIL: the undo went through"; exit 1; }
grep -q 'value "V" changed while undoing (by .* with vsreg at ' "$work/far.err" ||
    { echo "FAIL: the refused undo does not say why: $(cat "$work/far.err")"; exit 1; }
far query 'HKLM\Race' /v V | grep -q 'V *REG_SZ *other$' ||
    { echo "FAIL: the undo overwrote the write made before its batch: $(far query 'HKLM\Race' /v V)"; exit 1; }
echo "undo race at a fixed moment: refused, the other write kept"
exit 0
