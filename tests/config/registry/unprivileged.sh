#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Registry rights for real: root lays out two machines, then an unprivileged
# user reads one hive it may only read and one it may not read at all.
set -euo pipefail
tests=$1
here=$(cd "$(dirname "$0")" && pwd)
runner=$here/../../run-unprivileged.sh
[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }

work=$(mktemp -d /tmp/vs-unpriv-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
for machine in readonly unreadable; do
  VESTREL_UNPRIV_PHASE=setup VESTREL_REGISTRY_DIR=$work/$machine XDG_CONFIG_HOME=$work/root-config \
    "$tests" --gtest_filter='UnprivilegedSetup.*'
done
chmod 0755 "$work/readonly" "$work/unreadable"
find "$work/readonly" -type f -exec chmod 0644 {} +
find "$work/unreadable" -type f -exec chmod 0600 {} +

for machine in readonly unreadable; do
  VESTREL_UNPRIV_PHASE=$machine VESTREL_REGISTRY_DIR=$work/$machine XDG_CONFIG_HOME=$work/user-config \
    bash "$runner" "$tests" --gtest_filter='Unprivileged.*'
done
