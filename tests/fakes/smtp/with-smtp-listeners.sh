#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command beside the SMTP listeners of smtp_listeners.py on 127.0.0.1.
# The command finds their ports in VS_SMTP_PORT, VS_SMTP_SILENT_PORT,
# VS_SMTP_REFUSE_PORT, VS_SMTP_NOEHLO_PORT and VS_SMTP_CLOSED_PORT; the
# listeners are stopped by their process id when it ends.
# Usage: with-smtp-listeners.sh COMMAND [ARGUMENTS...]   (exits with its status)
set -u
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/smtp-listeners.XXXXXX)
pid=""
stop_all() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Debian's python3 has aiosmtpd; another python3 first on PATH may not.
/usr/bin/python3 "$here/smtp_listeners.py" "$work/ports" 2>"$work/log" &
pid=$!
for _ in $(seq 200); do
  [ -s "$work/ports" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "with-smtp-listeners: the listeners did not start:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  sleep 0.05
done
[ -s "$work/ports" ] || { echo "with-smtp-listeners: no ports after 10 s" >&2; exit 1; }
while read -r name port; do
  upper=$(echo "$name" | tr a-z A-Z)
  if [ "$name" = smtp ]; then export VS_SMTP_PORT=$port; else export "VS_SMTP_${upper}_PORT=$port"; fi
done <"$work/ports"
"$@"
exit $?
