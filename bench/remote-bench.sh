#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs remote_bench twice: over a real sshd on 127.0.0.1 that this script
# starts (tests/fakes/ssh/sshd-env.sh), and through the stand-in ssh with a
# relay delaying every message by DELAY_MS one way (a link with twice that
# round trip), without the connection set-up.
#
# usage: bench/remote-bench.sh BUILD_DIR [DELAY_MS (default 25)] [benchmark options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
delay=${2:-25}
shift $(( $# >= 2 ? 2 : 1 ))
bench="$build/bench/remote_bench"
vsreg="$build/tools/vsreg/vsreg"

. "$root/tests/fakes/ssh/sshd-env.sh"
start_sshd "$vsreg"
echo "== over sshd on 127.0.0.1"
VESTREL_BENCH_MACHINE=127.0.0.1 "$bench" "$@"

echo "== stand-in link, ${delay} ms each way"
mkdir -p "$work/machines/slow"
VESTREL_SSH="$root/tests/fakes/ssh/standin-ssh" VESTREL_TEST_MACHINES="$work/machines" \
    VESTREL_TEST_VSREG="$vsreg" VESTREL_TEST_DELAY_MS="$delay" VESTREL_BENCH_MACHINE=slow \
    "$bench" --benchmark_filter='BM_Settings|BM_OneValue' --benchmark_min_time=2 "$@"
