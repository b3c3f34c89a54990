#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs, builds everything and runs every test: a
# bounded fuzz run of the parsers of outside input, then the CTest suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build=${VESTREL_TEST_BUILD:-$top/build-test}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_WERROR=ON
cmake --build "$build" -j "$(nproc)"

fuzz_log=$build/fuzz.log
echo "Fuzzing the parsers of outside input, 30 s each (log: $fuzz_log)"
if ! bash "$top/fuzz/run.sh" 30 "$top/build-fuzz" > "$fuzz_log" 2>&1; then
  tail -n 40 "$fuzz_log"
  echo "fuzzing found a fault"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$fuzz_log" || true

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
