#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build=${VESTREL_TEST_BUILD:-$top/build-test}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
if [ -x "$top/fuzz/run.sh" ]; then
  bash "$top/fuzz/run.sh"
fi
