#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The UI tests' real dialogs leave nothing in the tester's home:
#   home-untouched.sh VS_UI_TESTS
set -euo pipefail
home=$(mktemp -d /tmp/vs-ui-home-XXXXXX)
trap 'rm -rf "$home"' EXIT
env -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen "$1" --gtest_filter='FileDialogTest.*'
left=$(find "$home" -mindepth 1)
[ -z "$left" ] || { echo "FAIL: the tests left in the home: $left"; exit 1; }
echo "ok: the home is as it was"
