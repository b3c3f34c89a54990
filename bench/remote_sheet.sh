#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process sheet open of vestrel-admin (start to the sheet shown and
# closed with OK) for the local machine, for a remote machine through the
# stand-in ssh (directly, and through a relay delaying every message DELAY_MS
# each way), and over a real sshd on 127.0.0.1 that this script starts
# (tests/fakes/ssh/sshd-env.sh; left out when sshd cannot run here).
# Reports the median wall time, the remote round trips and the Reg* calls of
# each phase (VESTREL_TEST_COUNTS of the administrator's test hooks), and
# checks the goals: under 1.0 s on a 50 ms round-trip link (1.6 s on a
# 150 ms one), at most 5 round trips after the ssh start from the start to
# the sheet closed with OK, and no more than one round trip per
# settings-store read or write.
#
# usage: bench/remote_sheet.sh [BUILD_DIR] [RUNS (default 10)] [DELAY_MS (default 25)]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
runs=${2:-10}
delay=${3:-25}
admin=$build/app/vestrel-admin-test
vsreg=$build/tools/vsreg/vsreg
for program in "$admin" "$vsreg"; do
  [ -x "$program" ] || { echo "missing $program (build targets vestrel-admin-test and vsreg)" >&2; exit 2; }
done
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'
# The settings-store operations of this sheet. Built: the Server page reads
# its four values, the Mail page its five and BaseDirectory, the Debugging
# page its four numbers, two texts and its address list, the Mappings page
# its list (no mappings, so nothing more); all of them come from one read of
# the configuration root made with its open, which also creates the address
# and mapping sections that the listings would create, and (on another
# machine) the Data Sources page's list in the same request. OK: the Server
# page's four writes in its OnOK (the page in front), then the sheet's save
# after OK: the mappings (list and replace), the Server page's four again,
# the Debugging page's six writes and its address list (list and replace),
# the Mail page's five, all of them sent as one conditional batch. The Data
# Sources page's catalogue has a connection of its own (whose ssh starts
# beside the first one); its list of data sources is one more read.
store_reads=19
store_creates=2
store_writes=23

. "$top/tests/fakes/ssh/sshd-env.sh"
sshd_status=0
sshd_output=$(mktemp /tmp/vs-remote-sheet-sshd-XXXXXX)
start_sshd "$vsreg" >"$sshd_output" 2>&1 || sshd_status=$?
[ "$sshd_status" -eq 0 ] || echo "sshd left out: $(cat "$sshd_output")"
rm -f "$sshd_output"
if [ "$sshd_status" -ne 0 ]; then
  stop_sshd || true
  unset VESTREL_SSH
  work=$(mktemp -d /tmp/vs-remote-sheet-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
sshd_wrapper=${VESTREL_SSH:-}

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export XDG_RUNTIME_DIR=$work/run VESTREL_SYSTEM_DIR=$work/etc VESTREL_TEST_CLOSE_SHEET=ok VESTREL_TEST_COUNTS=1
export VESTREL_REGISTRY_DIR=$work/local-registry XDG_CONFIG_HOME=$work/local-config
export VESTREL_TEST_MESSAGE_LOG=$work/boxes
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$VESTREL_SYSTEM_DIR" "$work/machines/SERVER1"

# One run: appends its wall time in microseconds to $work/$label.times and
# keeps its counts in $work/$label.counts. Arguments: label, then the
# environment assignments and arguments for vestrel-admin.
measure() {
  local label=$1 start end
  shift
  rm -f "$work/events" "$work/boxes"
  start=$(date +%s%N)
  env VESTREL_TEST_EVENT_LOG="$work/events" "$@" 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s%N)
  [ ! -e "$work/boxes" ] || { echo "$label: $(cat "$work/boxes")" >&2; exit 1; }
  grep -q '^sheet-shown ' "$work/events" || { echo "$label: no sheet: $(cat "$work/events")" >&2; exit 1; }
  echo $(( (end - start) / 1000 )) >>"$work/$label.times"
  grep '^counts ' "$work/events" >"$work/$label.counts"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# count LABEL MOMENT KIND: round-trips or registry-calls at opened, shown, exit.
count() { awk -v m="$2" -v k="$3" '$2 == m { for (i = 3; i <= NF; i++) { split($i, f, "="); if (f[1] == k) print f[2] } }' "$work/$1.counts"; }

standin=(VESTREL_SSH="$top/tests/fakes/ssh/standin-ssh" VESTREL_TEST_MACHINES="$work/machines" VESTREL_TEST_VSREG="$vsreg")
labels=(local standin slow)
declare -A command
command[local]="$admin"
command[standin]="${standin[*]} $admin -r SERVER1"
command[slow]="${standin[*]} VESTREL_TEST_DELAY_MS=$delay $admin -r SERVER1"
declare -A title
title[local]="local machine"
title[standin]="stand-in ssh, no delay"
title[slow]="stand-in ssh, ${delay} ms each way"
title[sshd]="sshd on 127.0.0.1"
if [ -n "$sshd_wrapper" ]; then
  labels+=(sshd)
  command[sshd]="VESTREL_SSH=$sshd_wrapper $admin -r 127.0.0.1"
fi

# A first run of each creates its configuration root; the usual start is measured.
for label in "${labels[@]}"; do
  # shellcheck disable=SC2086  # the command is words
  measure "$label" ${command[$label]}
  rm -f "$work/$label.times"
done
for _ in $(seq "$runs"); do
  for label in "${labels[@]}"; do
    # shellcheck disable=SC2086
    measure "$label" ${command[$label]}
  done
done

echo "Sheet open, start to shown and closed with OK, median of $runs runs ($QT_QPA_PLATFORM)."
echo "Phases: start-up to the root open (connection set-up not counted as a round trip),"
echo "building and showing the sheet ($store_reads settings and catalogue reads), OK ($store_writes settings writes) and teardown."
printf '%-30s %10s   %-22s %-22s\n' "" "wall ms" "round trips" "Reg* calls"
printf '%-30s %10s   %-22s %-22s\n' "" "" "open/show/OK" "open/show/OK"
for label in "${labels[@]}"; do
  ms=$(median <"$work/$label.times")
  for kind in round-trips registry-calls; do
    o=$(count "$label" opened $kind) s=$(count "$label" shown $kind) e=$(count "$label" exit $kind)
    eval "${kind//-/_}=\"$o/$((s - o))/$((e - s))\""
  done
  awk -v n="${title[$label]}" -v us="$ms" -v rt="$round_trips" -v rc="$registry_calls" \
    'BEGIN { printf "%-30s %10.1f   %-22s %-22s\n", n, us / 1000, rt, rc }'
done

echo
slow_ms=$(median <"$work/slow.times")
# The goal grows with the link: 1.0 s at 50 ms round trip, 1.6 s at 150 ms.
goal_us=$(awk -v d="$delay" 'BEGIN { printf "%d", 700000 + 12000 * d }')
awk -v us="$slow_ms" -v d="$delay" -v g="$goal_us" 'BEGIN { printf "goal, start to OK on a %d ms round-trip link under %.1f s: %s (%.2f s)\n", 2 * d, g / 1e6, us < g ? "met" : "MISSED", us / 1e6 }'
start=$(count slow shown round-trips)
all=$(count slow exit round-trips)
echo "round trips after the ssh start on the ${delay} ms link: start to the sheet shown $start, OK $(( all - start )), in all $all"
awk -v n="$all" 'BEGIN { printf "goal, the start to OK in at most 5 round trips after the ssh start: %s (%d)\n", n <= 5 ? "met" : "MISSED", n }'
reads=$(( $(count slow shown round-trips) - $(count slow opened round-trips) ))
writes=$(( $(count slow exit round-trips) - $(count slow shown round-trips) ))
awk -v r="$reads" -v w="$writes" -v sr="$store_reads" -v sc="$store_creates" -v sw="$store_writes" \
  'BEGIN { printf "goal, at most one round trip per settings-store read or write: %s (%d for %d reads and %d sections created, %d for %d writes)\n",
           (r <= sr + sc && w <= sw) ? "met" : "MISSED", r, sr, sc, w, sw }'
