#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Eight `vsreg add` started at once on an empty registry directory, ROUNDS
# times: every one succeeds and every key is there afterwards.
# Usage: first-writers.sh VSREG [ROUNDS]
set -u
vsreg=$1 rounds=${2:-40}
work=$(mktemp -d /tmp/vsreg-first-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
failed=0 started=0
for round in $(seq "$rounds"); do
    export VESTREL_REGISTRY_DIR=$work/r$round
    pids=()
    for i in 1 2 3 4 5 6 7 8; do
        "$vsreg" add "HKLM\\Software\\W$i" /v v /d "$i" 2>"$work/err-$round-$i" &
        pids+=($!)
    done
    started=$((started + 8))
    for i in "${!pids[@]}"; do
        if ! wait "${pids[$i]}"; then
            failed=$((failed + 1))
            echo "round $round, writer $((i + 1)): $(cat "$work/err-$round-$((i + 1))")"
        fi
    done
    for i in 1 2 3 4 5 6 7 8; do
        "$vsreg" query "HKLM\\Software\\W$i" /v v >/dev/null 2>&1 || {
            failed=$((failed + 1))
            echo "round $round: HKLM\\Software\\W$i is missing"
        }
    done
    rm -rf "$VESTREL_REGISTRY_DIR"
done
echo "first writers: $started started in $rounds rounds of 8, $failed failures"
[ "$failed" = 0 ]
