#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vestrelctl's Mail page and mail commands through real processes on a
# temporary store, and on a second machine through the stand-in ssh, beside
# the SMTP listeners of with-smtp-listeners.sh.
# Usage: with-smtp-listeners.sh mail.sh VESTRELCTL VSREG STANDIN_SSH SMTP_MAILER NO_DELETE_MAILER
set -u
ctl=$1 vsreg=$2 standin=$3 mailer=$4 nodelete=$5
[ -n "${VS_SMTP_PORT:-}" ] || { echo "run through with-smtp-listeners.sh"; exit 1; }
work=$(mktemp -d /tmp/vestrelctl-mail-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/system
mkdir -p "$VESTREL_SYSTEM_DIR" "$work/machines/far"
export VESTREL_TEST_MACHINES=$work/machines VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
json() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1], {"d": d}))' "$1"; }
stored() { "$vsreg" query "$1$root\\Mail" /v "$2" 2>/dev/null | awk 'NF>=3{$1=$2=""; sub(/^  /, ""); print}'; }
put() { "$vsreg" add "$1$root\\Mail" /v "$2" /d "$3" /f >/dev/null || fail "vsreg add $2"; }
sets() { "$vsreg" history "$1$root" /s 2>/dev/null | awk '{print $2}' | sort -u | wc -l; }

# --- show and set, here and on another machine: the page's defaults, its
# checks in its order with their messages, its stored forms.
for machine in "" "far"; do
    remote=() prefix=""
    [ -n "$machine" ] && remote=(-r "$machine") prefix="\\\\$machine\\"
    out=$("$ctl" "${remote[@]}" --json show mail) || fail "[$machine] show mail: status $?"
    [ "$(printf '%s' "$out" | json 'd["values"]')" = \
      "{'MailServer': '', 'SMTPPort': 25, 'Timeout': 180, 'LogSeverity': 1, 'LogMessages': 0}" ] ||
        fail "[$machine] show mail of a fresh store: $out"
    [ "$(printf '%s' "$out" | json 'd["page"]')" = mail ] || fail "[$machine] show names no page: $out"

    # status | message on standard error | arguments
    before=$(sets "$prefix")
    while IFS='|' read -r want message args; do
        "$ctl" "${remote[@]}" set mail $args >/dev/null 2>"$work/err"; rc=$?
        [ "$rc" = "$want" ] || fail "[$machine] set mail $args: status $rc, expected $want"
        [ "$(head -n1 "$work/err")" = "vestrelctl: $message" ] || fail "[$machine] set mail $args: $(cat "$work/err")"
    done <<'CASES'
1|Please enter an integer between 1 and 1000000.|Timeout=0
1|Please enter an integer between 1 and 1000000.|Timeout=1000001
1|Please enter a positive integer.|Timeout=abc
1|Please enter a positive integer.|SMTPPort=4294967296
1|Please enter a positive integer.|SMTPPort=-1 Timeout=0
1|Please enter an integer between 1 and 1000000.|Timeout=0 LogSeverity=9
2|LogSeverity takes 0 (Information), 1 (Warning), 2 (Error) or -1 (none)|LogSeverity=9
2|LogMessages takes 0 or 1|LogMessages=2
2|unknown value name "BaseDirectory" of the page mail (names: MailServer, SMTPPort, Timeout, LogSeverity, LogMessages)|BaseDirectory=/tmp
2|unknown value name "MailerDLL" of the page mail (names: MailServer, SMTPPort, Timeout, LogSeverity, LogMessages)|MailerDLL=/tmp/x.so
CASES
    # the same checks for the JSON of --input (show's shape)
    while IFS='|' read -r want input; do
        printf '%s' "$input" | "$ctl" "${remote[@]}" set mail --input - --dry-run >/dev/null 2>"$work/err"; rc=$?
        [ "$rc" = "$want" ] || fail "[$machine] set mail --input $input: status $rc, expected $want ($(cat "$work/err"))"
    done <<'CASES'
1|{"Timeout": 0}
1|{"SMTPPort": "4294967296"}
2|{"SMTPPort": 2.5}
2|{"LogMessages": "yes"}
0|{"Timeout": 30, "LogMessages": true, "LogSeverity": "Warning", "SMTPPort": 0}
CASES
    [ "$(sets "$prefix")" = "$before" ] || fail "[$machine] a refused set wrote"
    [ -z "$(stored "$prefix" Timeout)" ] || fail "[$machine] a refused set stored Timeout"

    "$ctl" "${remote[@]}" set mail MailServer=mail.example.org SMTPPort=3000000000 Timeout=1000000 \
        LogSeverity=error LogMessages=1 >/dev/null || fail "[$machine] set mail: status $?"
    for pair in MailServer=mail.example.org SMTPPort=-1294967296 Timeout=1000000 LogSeverity=2 LogMessages=1; do
        [ "$(stored "$prefix" "${pair%%=*}")" = "${pair#*=}" ] ||
            fail "[$machine] ${pair%%=*} stored as '$(stored "$prefix" "${pair%%=*}")', expected '${pair#*=}'"
    done
    out=$("$ctl" "${remote[@]}" --json show mail)
    [ "$(printf '%s' "$out" | json 'd["values"]["SMTPPort"]')" = 3000000000 ] || fail "[$machine] the port read back: $out"
    # a stored severity that selects no entry and a stored check state of 5
    # show as the page shows them, and a set writes them as its OK does
    put "$prefix" LogSeverity 7
    put "$prefix" LogMessages 5
    out=$("$ctl" "${remote[@]}" --json show mail)
    [ "$(printf '%s' "$out" | json '(d["values"]["LogSeverity"], d["values"]["LogMessages"])')" = "(-1, 1)" ] ||
        fail "[$machine] an unknown severity shows: $out"
    "$ctl" "${remote[@]}" set mail MailServer=other.example.org >/dev/null || fail "[$machine] set MailServer: $?"
    [ "$(stored "$prefix" LogSeverity)" = -1 ] || fail "[$machine] LogSeverity after set: $(stored "$prefix" LogSeverity)"
    [ "$(stored "$prefix" LogMessages)" = 1 ] || fail "[$machine] LogMessages after set: $(stored "$prefix" LogMessages)"
    out=$("$ctl" "${remote[@]}" --json set mail MailServer=other.example.org) || fail "[$machine] the same again: $?"
    [ "$(printf '%s' "$out" | json 'd["changed"]')" = False ] || fail "[$machine] writing what is stored: $out"
    # a Timeout of 0 that another program stored refuses the next set, as the page's OK does
    put "$prefix" Timeout 0
    "$ctl" "${remote[@]}" set mail MailServer=x >/dev/null 2>"$work/err"
    [ "$?" = 1 ] && grep -qx 'vestrelctl: Please enter an integer between 1 and 1000000.' "$work/err" ||
        fail "[$machine] a stored Timeout of 0: $(cat "$work/err")"
    put "$prefix" Timeout 10
done

# --- mail verify: the page's check with the stored connection, or with the
# fields given; the message on standard output (0) or standard error (1).
for machine in "" "far"; do
    remote=() prefix=""
    [ -n "$machine" ] && remote=(-r "$machine") prefix="\\\\$machine\\"
    put "$prefix" MailerDLL "$mailer"
    put "$prefix" MailServer 127.0.0.1
    put "$prefix" SMTPPort "$VS_SMTP_PORT"
    # status | standard output | first line of standard error | arguments
    while IFS='|' read -r want output error args; do
        out=$(eval "\"\$ctl\" \"\${remote[@]}\" mail verify $args" 2>"$work/err"); rc=$?
        [ "$rc" = "$want" ] || fail "[$machine] verify $args: status $rc, expected $want ($(cat "$work/err"))"
        [ "$out" = "$output" ] || fail "[$machine] verify $args: output '$out'"
        [ "$(head -n1 "$work/err")" = "$error" ] || fail "[$machine] verify $args: error '$(cat "$work/err")'"
    done <<CASES
0|Successfully connected to SMTP mail server.||
1||vestrelctl: Could not connect to the SMTP server 127.0.0.1 on port $VS_SMTP_CLOSED_PORT: Connection refused.|SMTPPort=$VS_SMTP_CLOSED_PORT
1||vestrelctl: The SMTP server 127.0.0.1 refused the connection in its greeting: 554 listener.test no SMTP service here|SMTPPort=$VS_SMTP_REFUSE_PORT
1||vestrelctl: The SMTP server 127.0.0.1 did not answer within 1 second.|SMTPPort=$VS_SMTP_SILENT_PORT Timeout=1
0|Successfully connected to SMTP mail server.|vestrelctl: Please enter a positive integer. (SMTPPort "2x"; the check goes on with SMTPPort $VS_SMTP_PORT)|SMTPPort=2x
2||vestrelctl: mail verify takes MailServer=, SMTPPort= and Timeout=, not "LogSeverity=1"|LogSeverity=1
CASES
    out=$("$ctl" "${remote[@]}" --json mail verify SMTPPort="$VS_SMTP_CLOSED_PORT" 2>/dev/null)
    [ "$(printf '%s' "$out" | json '(d["error"]["status"], d["error"]["connected"], d["error"]["port"])')" = \
      "(1, False, $VS_SMTP_CLOSED_PORT)" ] || fail "[$machine] verify's JSON failure: $out"
    out=$("$ctl" "${remote[@]}" --json mail verify)
    [ "$(printf '%s' "$out" | json '(d["connected"], d["message"])')" = \
      "(True, 'Successfully connected to SMTP mail server.')" ] || fail "[$machine] verify's JSON: $out"
    # the loader's and the look-up's failures, their words in the detail
    put "$prefix" MailerDLL /opt/none/lib%smailer.so
    "$ctl" "${remote[@]}" mail verify 2>"$work/err" && fail "[$machine] a missing mailer verified"
    [ "$(head -n1 "$work/err")" = "vestrelctl: Mail library /opt/none/lib%smailer.so could not be loaded." ] ||
        fail "[$machine] a missing mailer: $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" -ge 2 ] || fail "[$machine] no loader's words in the detail"
    put "$prefix" MailerDLL "$nodelete"
    "$ctl" "${remote[@]}" mail verify 2>"$work/err"
    [ "$(head -n1 "$work/err")" = "vestrelctl: Procedure DeleteSMTPMailer is not exported from the library $nodelete." ] ||
        fail "[$machine] a mailer without DeleteSMTPMailer: $(cat "$work/err")"
done
# a library that another user can change: loaded for this machine's name,
# refused for another machine's (the page's rule for the name of another
# machine's configuration)
mkdir -p "$work/open" && cp "$mailer" "$work/open/mailer.so" && chmod 777 "$work/open"
put "" MailerDLL "$work/open/mailer.so"
put "\\\\far\\" MailerDLL "$work/open/mailer.so"
out=$("$ctl" mail verify 2>&1) || fail "here, a library in an open directory: $out"
"$ctl" -r far mail verify 2>"$work/err"; rc=$?
[ "$rc" = 1 ] || fail "another machine's open library: status $rc"
[ "$(head -n1 "$work/err")" = "vestrelctl: Windows NT error number 5 occurred while attempting to load library '$work/open/mailer.so'." ] ||
    fail "another machine's open library: $(cat "$work/err")"
grep -q 'can be changed by another user' "$work/err" || fail "no reason for the refused library: $(cat "$work/err")"

# --- view-log and clear-log on this machine: nothing is made, links and
# further names refused, the question asked only on a terminal.
mail=$work/mail
errors=$mail/LOG/ERRORS.LOG messages=$mail/LOG/MESSAGES.LOG
"$ctl" mail view-log errors >/dev/null 2>"$work/err"; rc=$?
[ "$rc" = 1 ] && grep -q 'No mail directory is configured' "$work/err" || fail "no BaseDirectory: status $rc, $(cat "$work/err")"
put "" BaseDirectory "$mail"
mkdir -p "$mail/LOG"
for log in errors messages; do
    out=$("$ctl" mail view-log $log 2>"$work/err"); rc=$?
    [ "$rc" = 0 ] && [ -z "$out" ] && [ ! -s "$work/err" ] || fail "a missing $log log: status $rc, '$out', $(cat "$work/err")"
    out=$("$ctl" --json mail view-log $log)
    [ "$(printf '%s' "$out" | json '(d["exists"], d["text"])')" = "(False, '')" ] || fail "a missing $log log in JSON: $out"
done
[ -z "$(ls -A "$mail/LOG")" ] || fail "view-log made $(ls -A "$mail/LOG")"
printf 'line 1\nline "2"\n' > "$errors"
[ "$("$ctl" mail view-log errors | od -c)" = "$(od -c < "$errors")" ] || fail "view-log errors prints another text"
out=$("$ctl" --json mail view-log errors)
[ "$(printf '%s' "$out" | json '(d["exists"], d["text"], d["path"])')" = "(True, 'line 1\\nline \"2\"\\n', '$errors')" ] ||
    fail "view-log errors in JSON: $out"
echo kept > "$work/target"
ln -s "$work/target" "$messages"
"$ctl" mail view-log messages >/dev/null 2>"$work/err"; rc=$?
[ "$rc" = 1 ] || fail "view-log of a link: status $rc"
[ "$(head -n1 "$work/err")" = "vestrelctl: The log file path ($messages) is not a valid system path. Please contact Pellory technical support to resolve this problem." ] ||
    fail "view-log of a link: $(cat "$work/err")"
grep -q 'is a symbolic link' "$work/err" || fail "view-log of a link gives no reason"
"$ctl" mail clear-log messages --yes >/dev/null 2>"$work/err"; rc=$?
[ "$rc" = 1 ] && grep -q 'is a symbolic link' "$work/err" || fail "clear-log of a link: status $rc, $(cat "$work/err")"
[ "$(cat "$work/target")" = kept ] && [ -L "$messages" ] || fail "clear-log followed the link"
rm "$messages"
ln "$work/target" "$messages"
"$ctl" mail clear-log messages --yes >/dev/null 2>"$work/err"; rc=$?
[ "$rc" = 1 ] && grep -q 'has further names' "$work/err" || fail "clear-log of a hard link: status $rc, $(cat "$work/err")"
[ "$(cat "$work/target")" = kept ] || fail "clear-log emptied a file with another name"
rm "$messages"
# without a terminal and without --yes: refused, nothing changes
"$ctl" mail clear-log errors </dev/null >/dev/null 2>"$work/err"; rc=$?
[ "$rc" = 2 ] && grep -q 'give --yes' "$work/err" || fail "clear-log without a terminal: status $rc, $(cat "$work/err")"
[ -s "$errors" ] || fail "clear-log without a terminal emptied the log"
# on a terminal: the page's question, then no or yes
ask() { timeout 20 python3 - "$@" <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[2], [sys.argv[2]] + sys.argv[3:])
seen, sent = b"", False
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    if not sent and b"[y/N]" in seen:
        os.write(fd, sys.argv[1].encode() + b"\n")
        sent = True
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode(errors="replace").replace("\r\n", "\n"))
sys.exit(os.waitstatus_to_exitcode(status))
PY
}
out=$(ask n "$ctl" mail clear-log errors); rc=$?
[ "$rc" = 0 ] || fail "clear-log answered no: status $rc"
printf '%s' "$out" | grep -q 'Are you sure you wish to clear the mail log file?' || fail "no question on the terminal: $out"
printf '%s' "$out" | grep -q 'is left as it is' || fail "answered no: $out"
[ -s "$errors" ] || fail "clear-log answered no emptied the log"
out=$(ask yes "$ctl" mail clear-log errors); rc=$?
[ "$rc" = 0 ] && [ -f "$errors" ] && [ ! -s "$errors" ] || fail "clear-log answered yes: status $rc, $out"
# --yes on a missing log makes it empty
"$ctl" mail clear-log messages --yes >/dev/null || fail "clear-log --yes of a missing log: $?"
[ -f "$messages" ] && [ ! -s "$messages" ] || fail "clear-log --yes made no empty log"
"$ctl" mail view-log nothing >/dev/null 2>&1; [ "$?" = 2 ] || fail "view-log of an unknown log"

# --- another machine: the page disables its log buttons there.
put "\\\\far\\" BaseDirectory "$mail"
for args in "mail view-log errors" "mail clear-log errors --yes"; do
    out=$("$ctl" -r far --json $args 2>"$work/err"); rc=$?
    [ "$rc" = 6 ] || fail "-r far $args: status $rc"
    [ "$(head -n1 "$work/err")" = "vestrelctl: The mail logs can only be viewed and cleared on their own machine (far)." ] ||
        fail "-r far $args: $(cat "$work/err")"
    [ "$(printf '%s' "$out" | json 'd["error"]["status"]')" = 6 ] || fail "-r far $args JSON: $out"
done
[ -f "$messages" ] && [ ! -s "$messages" ] || fail "a refused command changed the log"

[ "$failures" = 0 ] && echo "all vestrelctl mail cases passed"
exit $((failures > 0))
