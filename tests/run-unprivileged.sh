#!/usr/bin/env bash
# Runs a command as the unprivileged system user vsunpriv (created when
# missing), keeping the environment apart from HOME, USER and LOGNAME.
# Usage: run-unprivileged.sh COMMAND [ARGS...]. Exits 77 (skipped) when not
# run as root; otherwise with the command's exit code.
set -euo pipefail
user=vsunpriv
[ "$#" -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: skipped"
  exit 77
fi
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null ||
    id -u "$user" >/dev/null  # another test may have created it meanwhile
fi
home=$(getent passwd "$user" | cut -d: -f6)
export HOME=${home:-/nonexistent} USER=$user LOGNAME=$user
if command -v setpriv >/dev/null; then
  exec setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"
fi
exec runuser -u "$user" -- "$@"
