#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vestrel-admin administering other machines, as whole processes, through the
# stand-in ssh (tests/fakes/ssh/standin-ssh: one machine directory per name)
# and beside the fake systemd, one case per run:
#   remote.sh CASE VESTREL_ADMIN VSREG      (run by with-fake-systemd.sh)
# Cases: remote-machine, unreachable, hostile-helper, empty-name, killed-helper,
# start-round-trips.
# Every machine lives in a temporary directory; every process is stopped by
# its id.
set -euo pipefail
case_name=$1 admin=$2 vsreg=$3
here=$(cd "$(dirname "$0")" && pwd)
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'
tab=$'\t'

[ -n "${VESTREL_SERVICE_BUS:-}" ] && [ -n "${FAKE_SYSTEMD_LOG:-}" ] ||
  { echo "run beside the fake systemd (tests/fakes/systemd/with-fake-systemd.sh)" >&2; exit 2; }

work=$(mktemp -d /tmp/vs-remote-app-XXXXXX)
trap 'rm -rf "$work"' EXIT

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export VESTREL_SSH=$here/../../fakes/ssh/standin-ssh VESTREL_TEST_VSREG=$vsreg
export VESTREL_TEST_MACHINES=$work/machines
mkdir "$VESTREL_TEST_MACHINES"
invocations=$VESTREL_TEST_MACHINES/.invocations
export VESTREL_TEST_BUTTONS=1 VESTREL_TEST_TAB=1
# unixODBC's files in the sandbox too (the Data Sources page reads them).
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/user.odbc.ini
# Unreached cases leave no machine behind; a box never waits for an answer.
export VESTREL_REGISTRY_DIR=$work/local/registry XDG_CONFIG_HOME=$work/local/config VESTREL_SYSTEM_DIR=$work/local/etc
export VESTREL_TEST_MESSAGE_LOG=$work/boxes VESTREL_TEST_EVENT_LOG=$work/events

fail() { echo "FAIL: $*" >&2; exit 1; }
# vsreg on machine $1's store (a directory of $VESTREL_TEST_MACHINES, or local).
reg_on() {
  local machine=$1
  shift
  local dir=$VESTREL_TEST_MACHINES/$machine
  [ "$machine" = local ] && dir=$work/local
  VESTREL_REGISTRY_DIR=$dir/registry XDG_CONFIG_HOME=$dir/config "$vsreg" "$@"
}
value_on() { reg_on "$1" query "$root\\Server" /v "$2" | awk -v n="$2" '$1 == n { print $3 }'; }
# Runs the administrator to its end (at most 30 s), closing the sheet with $1;
# its standard error goes to $work/stderr.
run_admin() {
  local close=$1
  shift
  rm -f "$work/events" "$work/boxes"
  VESTREL_TEST_CLOSE_SHEET=$close timeout 30 "$admin" "$@" 2>"$work/stderr" ||
    fail "vestrel-admin $* ended with $?: $(cat "$work/stderr")"
}
# The same for a start-up that must fail (status 1).
run_failing_admin() {
  local status=0
  rm -f "$work/events" "$work/boxes"
  VESTREL_TEST_CLOSE_SHEET=ok timeout 30 "$admin" "$@" 2>"$work/stderr" || status=$?
  [ "$status" -eq 1 ] || fail "vestrel-admin $* ended with $status, not 1: $(cat "$work/stderr")"
}
expect_events() {
  [ "$(cat "$work/events" 2>/dev/null)" = "$1" ] || fail "events: $(cat "$work/events" 2>/dev/null)"
}
# The service manager calls logged by the fake since the last clear (the fake
# keeps writing at its own offset, so the log is read from a mark).
log_mark=0
service_calls() {
  tail -c +$((log_mark + 1)) "$FAKE_SYSTEMD_LOG" | grep -aE ' (GetUnit|LoadUnit|StartUnit|StopUnit|Get|GetAll) ' || true
}
clear_service_calls() { log_mark=$(stat -c %s "$FAKE_SYSTEMD_LOG"); }
add_running_unit() {
  dbus-send --bus="$VESTREL_SERVICE_BUS" --print-reply --dest=org.freedesktop.systemd1 /org/freedesktop/systemd1 \
    org.freedesktop.DBus.Mock.AddUnit string:vestrel.service string:loaded string:active string:running string: \
    >/dev/null
}
# Fingerprint of every file of the local machine, for "untouched".
local_files() { (cd "$work" && find local -type f -print0 | sort -z | xargs -0r sha256sum); }

add_running_unit
case $case_name in
remote-machine)
  # The local machine has a configuration of its own, and a running service.
  reg_on local add "$root\\Server" /v MaxRequests /d 99 /f >/dev/null
  reg_on local export HKLM "$work/local-before.reg" /store >/dev/null
  local_files >"$work/local-before.sums"
  mkdir "$VESTREL_TEST_MACHINES/SERVER1"
  clear_service_calls

  # SERVER1 has no configuration yet: the root is created with every level,
  # and OK writes the defaults there (the empty address and mapping sections
  # go with their rewrite).
  run_admin ok -r SERVER1
  expect_events "sheet-shown Vestrel Administrator - SERVER1
buttons 1046=off 1047=off 1048=off"
  [ ! -e "$work/boxes" ] || fail "boxes: $(cat "$work/boxes")"
  [ -z "$(service_calls)" ] || fail "the service was queried: $(service_calls)"
  clear_service_calls
  reg_on SERVER1 export HKLM "$work/server1.reg" /store >/dev/null
  cat >"$work/server1-expected.reg" <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE]

[HKEY_LOCAL_MACHINE\SOFTWARE]

[HKEY_LOCAL_MACHINE\SOFTWARE\Pellory]

[HKEY_LOCAL_MACHINE\SOFTWARE\Pellory\Vestrel]

[HKEY_LOCAL_MACHINE\SOFTWARE\Pellory\Vestrel\CurrentVersion]

[HKEY_LOCAL_MACHINE\SOFTWARE\Pellory\Vestrel\CurrentVersion\Debug]
"WriteBenchmarkingInfo"="0"
"WriteDebugInfo"="0"
"WriteQueryInfo"="0"
"WriteSQLInfo"="1"

[HKEY_LOCAL_MACHINE\SOFTWARE\Pellory\Vestrel\CurrentVersion\Logging]
"AdminEMail"=""
"LogFilePath"=""

[HKEY_LOCAL_MACHINE\SOFTWARE\Pellory\Vestrel\CurrentVersion\Mail]
"LogMessages"="0"
"LogSeverity"="1"
"MailServer"=""
"SMTPPort"="25"
"Timeout"="180"

[HKEY_LOCAL_MACHINE\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server]
"LimitRequests"="1"
"LimitTime"="1"
"MaxRequests"="15"
"MaxSeconds"="60"

EOF
  # Exports are UTF-16LE with CRLF line ends.
  iconv -f UTF-16 -t UTF-8 "$work/server1.reg" | tr -d '\r' >"$work/server1.txt"
  diff "$work/server1-expected.reg" "$work/server1.txt" >&2 || fail "SERVER1's store is not as written"

  # Two leading backslashes name the same machine; the page shows SERVER1's
  # values (what OK writes back is what was read there).
  reg_on SERVER1 add "$root\\Server" /v MaxRequests /d 25 /f >/dev/null
  run_admin ok -r '\\SERVER1'
  expect_events "sheet-shown Vestrel Administrator - SERVER1
buttons 1046=off 1047=off 1048=off"
  [ "$(value_on SERVER1 MaxRequests)" = 25 ] || fail "SERVER1's MaxRequests: $(value_on SERVER1 MaxRequests)"
  # Per run one connection for the configuration, one for the data source list.
  [ "$(cat "$invocations")" = "SERVER1
SERVER1
SERVER1
SERVER1" ] || fail "connections: $(cat "$invocations")"
  [ -z "$(service_calls)" ] || fail "the service was queried: $(service_calls)"

  # Nothing of either run reached the local machine.
  local_files | diff "$work/local-before.sums" - >&2 || fail "the local machine's files changed"
  reg_on local export HKLM "$work/local-after.reg" /store >/dev/null
  diff "$work/local-before.reg" "$work/local-after.reg" >&2 || fail "the local store changed"

  # The same program on the local machine does query its service (the fake
  # answers), and reads the local value.
  clear_service_calls
  run_admin ok
  expect_events "sheet-shown Vestrel Administrator
buttons 1046=off 1047=on 1048=on"
  [ -n "$(service_calls)" ] || fail "the local run made no service query"
  [ "$(value_on local MaxRequests)" = 99 ] || fail "local MaxRequests: $(value_on local MaxRequests)"
  ;;
unreachable)
  message=" Please verify that you have specified a valid network\\nmachine name and that you have the required permissions\\nto remotely administer the machine."
  mkdir -p "$VESTREL_TEST_MACHINES/NOVSREG" "$VESTREL_TEST_MACHINES/OLDER"
  touch "$VESTREL_TEST_MACHINES/NOVSREG/no-vsreg"
  clear_service_calls
  # ssh program | arguments | machine name in the box | the reason on standard error
  cases=(
    "$work/no-such-ssh|-r SERVER1|SERVER1|cannot"
    "$VESTREL_SSH|-r NOSUCH|NOSUCH|resolve hostname"
    "$VESTREL_SSH|-r \\\\NOVSREG|NOVSREG|vsreg"
    "$here/../../fakes/ssh/other-version-helper|-r OLDER|OLDER|version 99"
    "$here/../../fakes/ssh/silent-helper|-r SILENT|SILENT|no answer within 2 seconds"
    "$VESTREL_SSH|-r SERVER1 -x|SERVER1 -x|not a machine name"
  )
  # A helper that never greets is given up after the greeting time.
  export VESTREL_REMOTE_TIMEOUT=2
  for entry in "${cases[@]}"; do
    IFS='|' read -r ssh args name reason <<<"$entry"
    : >"$invocations"
    # shellcheck disable=SC2086  # the arguments are words
    VESTREL_SSH=$ssh run_failing_admin $args
    [ "$(grep -c '^vestrel-admin: ' "$work/stderr")" -eq 1 ] &&
      grep -q "^vestrel-admin: Cannot connect to the registry of $name: .*$reason" "$work/stderr" ||
      fail "$args: standard error: $(cat "$work/stderr")"
    # The box's detail is the reason on standard error.
    expected="Vestrel Administrator${tab}exclamation${tab}ok${tab}no-owner${tab}Unable to connect to remote computer $name.\\n\\n$message${tab}$(sed 's/^vestrel-admin: //' "$work/stderr")"
    [ "$(cat "$work/boxes" 2>/dev/null)" = "$expected" ] || fail "$args: boxes: $(cat "$work/boxes" 2>/dev/null)"
    [ ! -e "$work/events" ] || fail "$args: a sheet was shown: $(cat "$work/events")"
  done
  # A name that could be an ssh option never reaches ssh.
  [ ! -s "$invocations" ] || fail "ssh was started for SERVER1 -x: $(cat "$invocations")"
  [ ! -e "$work/local" ] || fail "the local store was touched"
  [ -z "$(service_calls)" ] || fail "the service was queried: $(service_calls)"
  ;;
hostile-helper)
  # A helper that never ends its answers (tests/fakes/ssh/endless-helper:
  # listings without end, history pages that stay at one position): vsreg's
  # history and subkey listing and the administrator end with 1722 and the
  # reason within the time-out, and the administrator's memory stays small.
  export VESTREL_SSH=$here/../../fakes/ssh/endless-helper VESTREL_REMOTE_TIMEOUT=3
  # command | the reason in the error line
  cases=(
    "history|the helper's history makes no progress"
    "query|the list of subkeys from the helper did not end within 3 seconds"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r command reason <<<"$entry"
    status=0
    timeout 30 "$vsreg" "$command" '\\HOSTILE\HKLM\Software' >"$work/out" 2>"$work/stderr" || status=$?
    [ "$status" -eq 1 ] || fail "vsreg $command ended with $status"
    grep -qF "error 1722" "$work/stderr" && grep -qF "Cannot connect to the registry of HOSTILE: $reason" "$work/stderr" ||
      fail "vsreg $command: $(cat "$work/stderr")"
  done
  rm -f "$work/events" "$work/boxes"
  VESTREL_TEST_CLOSE_SHEET=ok VESTREL_TEST_MESSAGE_LOG="$work/boxes" VESTREL_TEST_EVENT_LOG="$work/events" \
    /usr/bin/time -f '%M' -o "$work/rss" timeout 60 "$admin" -r HOSTILE 2>"$work/stderr" ||
    fail "vestrel-admin -r HOSTILE ended with $?: $(cat "$work/stderr")"
  # The OK's batch fails: the operator is told, the sheet stays open (and is cancelled).
  grep -qF "Error number 1722 was encountered while attempting to access the Registry. The settings were not saved." \
    "$work/boxes" || fail "boxes: $(cat "$work/boxes" 2>/dev/null)"
  grep -qx "still-open" "$work/events" || fail "events: $(cat "$work/events")"
  grep -q "^vestrel-admin: Cannot connect to the registry of HOSTILE: .* did not end within 3 seconds" "$work/stderr" ||
    fail "standard error: $(cat "$work/stderr")"
  # Its peak, in KiB: about 60 MiB here, where the listings once grew it by
  # 10 MiB a second for as long as it ran.
  [ "$(tail -n 1 "$work/rss")" -lt 153600 ] || fail "vestrel-admin grew to $(tail -n 1 "$work/rss") KiB"
  ;;
killed-helper)
  # The helper is killed at the OK's batch: before it reaches the helper, right
  # after, or once answered. The configuration is the old one whole or the new
  # one whole, and the operator is told; the sheet stays open (and is cancelled).
  mkdir "$VESTREL_TEST_MACHINES/SERVER1"
  reg_on SERVER1 add "$root\\Server" /v MaxRequests /d 25 /f >/dev/null
  for moment in before during after; do
    reg_on SERVER1 delete "$root\\Mail" /f >/dev/null 2>&1 || true
    reg_on SERVER1 delete "$root\\Server" /v LimitTime /f >/dev/null 2>&1 || true
    rm -f "$work/events" "$work/boxes"
    KILL_RELAY_AT=$moment KILL_RELAY_VSREG=$vsreg VESTREL_TEST_VSREG=$here/kill-relay.py VESTREL_TEST_CLOSE_SHEET=ok \
      timeout 60 "$admin" -r SERVER1 2>"$work/stderr" || fail "$moment: vestrel-admin ended with $?: $(cat "$work/stderr")"
    grep -qF "Error number 1722 was encountered while attempting to access the Registry. The settings were not saved." \
      "$work/boxes" || fail "$moment: boxes: $(cat "$work/boxes" 2>/dev/null)"
    grep -qx "still-open" "$work/events" || fail "$moment: events: $(cat "$work/events")"
    state="$(value_on SERVER1 MaxRequests) $(value_on SERVER1 LimitTime 2>/dev/null || true)"
    timeout=$( (reg_on SERVER1 query "$root\\Mail" /v Timeout 2>/dev/null || true) | awk '$1 == "Timeout" { print $3 }')
    case "$state $timeout" in
    "25  ") [ "$moment" != after ] || fail "after: the answered batch is not in the store" ;;
    "25 1 180") [ "$moment" != before ] || fail "before: the batch that never arrived was applied" ;;
    *) fail "$moment: a mix of old and new: $state $timeout" ;;
    esac
  done
  ;;
start-round-trips)
  # The start to the sheet shown takes one round trip after the ssh start
  # however much the configuration and the data source list hold: the root's
  # open (or create) with one read of it whole and of the data source list.
  mkdir "$VESTREL_TEST_MACHINES/EMPTY" "$VESTREL_TEST_MACHINES/FULL" "$VESTREL_TEST_MACHINES/FULL/odbc"
  for n in 1 2 3 4 5 6; do
    printf '[Source%s]\nDriver=SQLite3\nDatabase=/srv/%s.db\n' "$n" "$n" >>"$VESTREL_TEST_MACHINES/FULL/odbc/odbc.ini"
  done
  for n in 1 2 3 4 5 6; do
    reg_on FULL add "$root\\Debug\\DebugIPList" /v "10.0.0.$n" /d "" /f >/dev/null
    reg_on FULL add "$root\\Templates" /v "/site$n" /d "/srv/site$n" /f >/dev/null
    reg_on FULL add "$root\\CustomTags\\TAG$n" /v Description /d "tag $n" /f >/dev/null
  done
  reg_on FULL add "$root\\Server" /v MaxRequests /d 25 /f >/dev/null
  reg_on FULL add "$root\\Mail" /v MailServer /d mail.example /f >/dev/null
  for machine in EMPTY FULL; do
    VESTREL_TEST_COUNTS=1 run_admin cancel -r "$machine"
    grep -q '^sheet-shown ' "$work/events" || fail "$machine: no sheet: $(cat "$work/events")"
    [ ! -e "$work/boxes" ] || fail "$machine: boxes: $(cat "$work/boxes")"
    shown=$(awk '$1 == "counts" && $2 == "shown" { sub("round-trips=", "", $3); print $3 }' "$work/events")
    [ "$shown" = 1 ] || fail "$machine: $shown round trips to the sheet shown: $(cat "$work/events")"
  done
  ;;
empty-name)
  # -r alone: the remote path with the name "\\", which is the local machine;
  # the pages act locally because the machine name is empty.
  clear_service_calls
  run_admin ok -r
  expect_events "sheet-shown Vestrel Administrator - 
buttons 1046=off 1047=on 1048=on"
  [ ! -e "$invocations" ] || fail "ssh was started: $(cat "$invocations")"
  [ -n "$(service_calls)" ] || fail "no service query"
  [ "$(value_on local MaxSeconds)" = 60 ] || fail "OK did not write the local store"
  [ ! -e "$work/boxes" ] || fail "boxes: $(cat "$work/boxes")"
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "ok: $case_name"
