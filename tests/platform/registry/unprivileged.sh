#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Hive rights for real: root prepares machine hives (one 0644, one 0600, one
# missing in a root-owned directory), then the registry tests run as an
# unprivileged user: on the 0644 hive with a live root writer, after that
# writer was killed mid-run (its WAL left as it was), and after a writer
# that closed normally (the side files must stay for readers).
# Usage: unprivileged.sh TESTS HELPER
set -euo pipefail
tests=$1
helper=$2
here=$(cd "$(dirname "$0")" && pwd)
runner=$here/../../run-unprivileged.sh
[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }

work=$(mktemp -d /tmp/vs-registry-unpriv-XXXXXX)
holder=""
cleanup() {
  if [ -n "$holder" ]; then kill -KILL "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"
export XDG_CONFIG_HOME=$work/config

for machine in readonly unreadable; do
  VESTREL_REGISTRY_DIR=$work/$machine "$helper" prepare
done
mkdir -m 0755 "$work/missing"
chmod 0644 "$work"/readonly/machine.db*
chmod 0600 "$work"/unreadable/machine.db*

unprivileged() {  # PHASE MACHINE
  VESTREL_TEST_UNPRIVILEGED=$1 VESTREL_REGISTRY_DIR=$work/$2 \
    bash "$runner" "$tests" --gtest_filter='RegistryUnprivileged.*'
}

VESTREL_REGISTRY_DIR=$work/readonly "$helper" hold "$work/ready" &
holder=$!
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.05; done
[ -e "$work/ready" ] || { echo "the writer did not start"; exit 1; }
unprivileged readonly-live readonly
kill -KILL "$holder"
wait "$holder" 2>/dev/null || true
holder=""

unprivileged readonly readonly
VESTREL_REGISTRY_DIR=$work/readonly "$helper" write 'Software\Test' Name Value
unprivileged readonly readonly
unprivileged unreadable unreadable
unprivileged missing missing
