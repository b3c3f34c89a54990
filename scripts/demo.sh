#!/usr/bin/env bash
# Builds the project and starts the administrator on a local demo machine:
# its own registry and system directories under ./demo-machine, seeded once
# from scripts/demo/demo-config.reg. To start again from the seed, remove
# ./demo-machine (or $VESTREL_DEMO_MACHINE).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build=$top/build
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESTREL_BUILD_TESTS=OFF -DVESTREL_BUILD_BENCH=OFF >/dev/null
# Only the programs the demo runs; without a display the administrator runs
# once offscreen, which takes the test build's hooks to close it by itself.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then admin=vestrel-admin; else admin=vestrel-admin-test; fi
cmake --build "$build" --target vsreg "$admin" vs_hello_tag
admin=$build/app/$admin

machine=${VESTREL_DEMO_MACHINE:-$top/demo-machine}
export VESTREL_REGISTRY_DIR=$machine/registry
export VESTREL_SYSTEM_DIR=$machine/etc
export XDG_CONFIG_HOME=$machine/config
mkdir -p "$VESTREL_REGISTRY_DIR" "$VESTREL_SYSTEM_DIR" "$XDG_CONFIG_HOME" /tmp/vestrel-demo/logs
if [ ! -f "$VESTREL_SYSTEM_DIR/vestrel.conf" ]; then
  key=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
  printf '[Settings]\nScrambleKey=%s\nServiceUnit=vestrel.service\n' "$key" > "$VESTREL_SYSTEM_DIR/vestrel.conf"
fi
if [ ! -f "$VESTREL_REGISTRY_DIR/machine.db" ]; then
  "$build/tools/vsreg/vsreg" import "$top/scripts/demo/demo-config.reg"
  # The demo's tag names the small tag library this build makes.
  "$build/tools/vsreg/vsreg" add 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\CustomTags\VSX_HELLO' \
    /v LibraryPath /d "$build/app/libvshellotag.so" /f
fi

echo "Demo machine: $machine"
"$build/tools/vsreg/vsreg" query 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion' /s
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$admin" "$@"
fi
# No display to show the window on: start it offscreen, let it show the sheet
# once and close it with Cancel, so the run ends by itself.
echo "No display (DISPLAY is not set): starting the administrator offscreen once."
events=$(mktemp)
QT_QPA_PLATFORM=offscreen VESTREL_TEST_EVENT_LOG=$events VESTREL_TEST_CLOSE_SHEET=cancel "$admin" "$@"
sed 's/^/vestrel-admin: /' "$events"
rm -f "$events"
echo "Set DISPLAY (or run under xvfb-run) to work in the window."
