#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# service status|start|stop|restart through real processes against the fake
# systemd (run this beside it: with-fake-systemd.sh), and refused for another
# machine before any connection through the stand-in ssh.
# Usage: with-fake-systemd.sh service.sh VESTRELCTL VSREG STANDIN_SSH
set -u
ctl=$1 vsreg=$2 standin=$3
work=$(mktemp -d /tmp/vestrelctl-service-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/system
mkdir -p "$VESTREL_SYSTEM_DIR" "$work/machines/far"
export VESTREL_TEST_MACHINES=$work/machines VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
json() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1], {"d": d}))' "$1"; }
[ -n "${VESTREL_SERVICE_BUS:-}" ] || { echo "run beside the fake systemd (with-fake-systemd.sh)"; exit 1; }
# The fake's control methods.
fake() {
    local method=$1; shift
    dbus-send --bus="$VESTREL_SERVICE_BUS" --print-reply --dest=org.freedesktop.systemd1 /org/freedesktop/systemd1 \
        "org.freedesktop.DBus.Mock.$method" "$@" >"$work/fake" || fail "fake $method: $(cat "$work/fake")"
}
unit() { fake ClearFake; fake AddUnit string:vestrel.service string:loaded string:"$1" string:"$2" string:; }
requests() {
    fake Calls string:
    grep -o '"\(StartUnit\|StopUnit\) [^"]*"' "$work/fake" | tr -d '"' | tr '\n' ';'
}
frame="Unexpected Windows NT error number"
service="'Pellory Vestrel 2.0' service."

# --- each command: status | state before | the fake's script | command | state after | requests sent | changed
while IFS='|' read -r want active sub command after sent changed; do
    unit "$active" "$sub"
    fake ScriptStart string:vestrel.service array:string:"activating start 0","active running 300"
    fake ScriptStop string:vestrel.service array:string:"deactivating stop-sigterm 0","inactive dead 300"
    out=$("$ctl" --json service "$command" 2>"$work/err"); rc=$?
    [ "$rc" = "$want" ] || fail "$command from $active: status $rc ($(cat "$work/err"))"
    [ "$(printf '%s' "$out" | json 'd["state"]')" = "$after" ] || fail "$command from $active: $out"
    [ "$(requests)" = "$sent" ] || fail "$command from $active: requests $(requests)"
    if [ "$command" != status ]; then
        [ "$(printf '%s' "$out" | json 'd["changed"]')" = "$changed" ] || fail "$command from $active: changed in $out"
    fi
    [ "$("$ctl" service status)" = "$after" ] || fail "$command from $active: status text $("$ctl" service status)"
done <<'CASES'
0|inactive|dead|status|stopped||
0|deactivating|stop-sigterm|status|stop-pending||
0|active|running|status|running||
0|inactive|dead|start|running|StartUnit vestrel.service replace;|True
0|active|running|start|running||False
0|active|running|stop|stopped|StopUnit vestrel.service replace;|True
0|active|running|restart|running|StopUnit vestrel.service replace;StartUnit vestrel.service replace;|True
0|failed|failed|restart|running|StartUnit vestrel.service replace;|True
CASES
unit inactive dead
out=$("$ctl" --json service status)
[ "$(printf '%s' "$out" | json '(d["service"], d["unit"], d["start"], d["stop"], d["restart"])')" = \
  "('Pellory Vestrel 2.0', 'vestrel.service', True, False, False)" ] || fail "status object: $out"

# --- failures with the page's messages: status | setup | command | message | detail
while IFS='|' read -r want setup command message detail; do
    unit inactive dead
    case "$setup" in
        deny-start) fake DenyMethod string:StartUnit string:org.freedesktop.DBus.Error.AccessDenied ;;
        masked) fake DenyMethod string:StartUnit string:org.freedesktop.systemd1.UnitMasked ;;
        no-unit) fake ClearFake ;;
    esac
    out=$("$ctl" --json service "$command" 2>"$work/err"); rc=$?
    [ "$rc" = "$want" ] || fail "$setup $command: status $rc ($(cat "$work/err"))"
    [ "$(head -n1 "$work/err")" = "vestrelctl: $frame $message" ] || fail "$setup $command: $(cat "$work/err")"
    grep -qF "$detail" "$work/err" || fail "$setup $command: no detail '$detail' in $(cat "$work/err")"
    [ "$(printf '%s' "$out" | json 'd["error"]["status"]')" = "$want" ] || fail "$setup $command: JSON $out"
done <<CASES
5|deny-start|start|5 occurred while attempting to start the $service|needs authorisation
5|deny-start|restart|5 occurred while attempting to restart the $service|needs authorisation
1|masked|start|1058 occurred while attempting to start the $service|The unit is masked
1|no-unit|status|1060 occurred while attempting to determine the status of the $service|not installed
1|no-unit|stop|1060 occurred while attempting to determine the status of the $service|not installed
CASES

# --- an unreachable service manager: 4.
out=$(VESTREL_SERVICE_BUS=unix:path=$work/no-bus "$ctl" --json service status 2>"$work/err"); rc=$?
[ "$rc" = 4 ] || fail "unreachable bus: status $rc ($(cat "$work/err"))"
grep -q "number 1063 occurred while attempting to determine the status" "$work/err" || fail "unreachable: $(cat "$work/err")"
if [ ! -d /run/systemd/system ]; then
    env -u VESTREL_SERVICE_BUS "$ctl" service start >/dev/null 2>"$work/err"; rc=$?
    [ "$rc" = 4 ] || fail "no service manager: status $rc"
    [ "$(cat "$work/err")" = "vestrelctl: No service manager can be reached on this machine, so the server cannot be started or stopped here." ] ||
        fail "no service manager: $(cat "$work/err")"
fi

# --- a stop that never ends: the 20-second wait runs out.
unit active running
fake ScriptStop string:vestrel.service array:string:"deactivating stop-sigterm 0"
start=$(date +%s)
"$ctl" service stop >/dev/null 2>"$work/err"; rc=$?
elapsed=$(($(date +%s) - start))
[ "$rc" = 1 ] || fail "endless stop: status $rc"
[ "$elapsed" -ge 20 ] || fail "endless stop gave up after $elapsed s"
grep -q "number 1053 occurred while attempting to stop the 'Pellory Vestrel 2.0' service." "$work/err" ||
    fail "endless stop: $(cat "$work/err")"

# --- another machine: refused with 6 before any connection, no service manager asked.
unit inactive dead
for command in status start stop restart; do
    out=$("$ctl" -r far --json service "$command" 2>"$work/err"); rc=$?
    [ "$rc" = 6 ] || fail "-r far $command: status $rc"
    [ "$(cat "$work/err")" = "vestrelctl: The server can only be started and stopped on its own machine (far)." ] ||
        fail "-r far $command: $(cat "$work/err")"
    [ "$(printf '%s' "$out" | json 'd["error"]["status"]')" = 6 ] || fail "-r far $command: JSON $out"
done
[ ! -e "$work/machines/.invocations" ] || fail "-r far service started ssh"
[ -z "$(requests)" ] || fail "-r far service asked the service manager"

# --- usage
for args in "service" "service bogus" "service start now"; do
    "$ctl" $args >/dev/null 2>&1; rc=$?
    [ "$rc" = 2 ] || fail "'$args': status $rc"
done

[ "$failures" = 0 ] && echo "all vestrelctl service cases passed"
exit $((failures > 0))
