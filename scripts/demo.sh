#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs, builds the programs the demo runs and starts
# the administrator on the demo machine (scripts/demo/run.sh): a machine of its
# own under ./demo-machine (or $VESTREL_DEMO_MACHINE). Arguments go to the
# administrator.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build=$top/build
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESTREL_BUILD_TESTS=OFF -DVESTREL_BUILD_BENCH=OFF >/dev/null
# Without a display the administrator runs once offscreen, which takes the
# test build's hooks to close it by itself.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then admin=vestrel-admin; else admin=vestrel-admin-test; fi
cmake --build "$build" --target vsreg "$admin" vs_hello_tag
exec bash "$top/scripts/demo/run.sh" "$build" "$@"
