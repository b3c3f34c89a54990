#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process start-up of vestrel-admin, from start to the sheet shown and
# closed with OK, beside minimal_sheet (the same six-tab layout without logic),
# in the same run, alternating. Reports the median wall time and peak memory of
# each, and the ratios. Usage: app_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-20}
admin=$build/app/vestrel-admin-test
minimal=$build/bench/minimal_sheet
for program in "$admin" "$minimal"; do
  [ -x "$program" ] || { echo "missing $program (build targets vestrel-admin-test and minimal_sheet)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d /tmp/vs-startup-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export XDG_RUNTIME_DIR=$work/run VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config
export VESTREL_SYSTEM_DIR=$work/etc VESTREL_TEST_CLOSE_SHEET=${VESTREL_TEST_CLOSE_SHEET:-ok}
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# The Data Sources page (tab 0) reads unixODBC's files: the run's own.
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/user.odbc.ini
mkdir -p "$ODBCSYSINI"
mkdir -p "$VESTREL_SYSTEM_DIR"
"$admin" 2>/dev/null  # the first run creates the machine hive; measure the usual start

# One run of "$@": appends "microseconds kilobytes" to the file $label.
measure() {
  local label=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" 2>/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/rss")" >>"$work/$label"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for _ in $(seq "$runs"); do
  measure minimal "$minimal"
  measure admin "$admin"
done

report() {
  local label=$1 ms kb
  ms=$(cut -d' ' -f1 "$work/$label" | median)
  kb=$(cut -d' ' -f2 "$work/$label" | median)
  awk -v name="$2" -v us="$ms" -v kb="$kb" 'BEGIN { printf "%-34s %8.1f ms %8d KB\n", name, us / 1000, kb }'
  echo "$ms $kb" >"$work/$label.median"
}
echo "Start to sheet shown and closed, median of $runs runs ($QT_QPA_PLATFORM):"
report minimal "minimal six-tab Qt dialog"
report admin "vestrel-admin"
read -r min_us min_kb <"$work/minimal.median"
read -r adm_us adm_kb <"$work/admin.median"
awk -v a="$adm_us" -v m="$min_us" -v ak="$adm_kb" -v mk="$min_kb" \
  'BEGIN { printf "ratio: time %.2fx, peak memory %.2fx\n", a / m, ak / mk }'
