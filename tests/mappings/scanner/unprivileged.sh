#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scanner's name for an operator who may only read the machine's hive:
# root lays out the machine, then the unprivileged user is notified.
set -euo pipefail
tests=$1
fixture=$2
here=$(cd "$(dirname "$0")" && pwd)
runner=$here/../../run-unprivileged.sh
[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }

work=$(mktemp -d /tmp/vs-unpriv-scan-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -m 0755 "$work/lib" && cp "$fixture" "$work/lib/" && chmod 0644 "$work/lib/"*
mkdir -m 0777 "$work/logs" "$work/out"
export VS_SCANNER_FIXTURE=$work/lib/$(basename "$fixture") VS_SCANNER_LOGS=$work/logs
export VS_SCANNER_RECORD=$work/out/record VESTREL_SYSTEM_DIR=$work/system
VESTREL_UNPRIV_PHASE=setup VESTREL_REGISTRY_DIR=$work/machine XDG_CONFIG_HOME=$work/root-config \
  "$tests" --gtest_filter='UnprivilegedScannerSetup.*'
chmod 0755 "$work/machine"
find "$work/machine" -type f -exec chmod 0644 {} +
VESTREL_UNPRIV_PHASE=readonly VESTREL_REGISTRY_DIR=$work/machine XDG_CONFIG_HOME=$work/user-config \
  bash "$runner" "$tests" --gtest_filter='UnprivilegedScanner.*'
