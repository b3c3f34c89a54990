#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed programs hold no test hook: `strings` finds no VESTREL_TEST_ in
# them, while it does find the hooks in vestrel-admin-test (so the search works).
# vestrelctl loads neither Qt Widgets nor Qt Gui (ldd: neither directly nor
# through another library), while vestrel-admin does (so the search works).
# usage: installed-programs.sh VESTREL_ADMIN VSREG VESTREL_ADMIN_TEST VESTRELCTL
set -euo pipefail
status=0
if ldd "$4" | grep -E 'libQt6(Widgets|Gui)'; then
  echo "vestrelctl loads Qt Widgets (above)" >&2
  status=1
fi
# (the listing is taken whole first: grep -q ending early would break the pipe)
admin_libraries=$(ldd "$1")
grep -q 'libQt6Widgets' <<<"$admin_libraries" || { echo "no Qt Widgets found in $1: the search does not work" >&2; status=1; }
for program in "$1" "$2" "$4"; do
  found=$(strings "$program" | grep 'VESTREL_TEST_' | sort -u || true)
  if [ -n "$found" ]; then
    echo "test hooks in the installed program $program:" >&2
    echo "$found" >&2
    status=1
  fi
done
hooks=$(strings "$3")
for hook in VESTREL_TEST_MESSAGE_LOG VESTREL_TEST_EVENT_LOG VESTREL_TEST_CLOSE_SHEET; do
  grep -q "$hook" <<<"$hooks" || { echo "$hook not found in $3" >&2; status=1; }
done
exit $status
