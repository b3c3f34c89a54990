#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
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
# A build tree the user cannot reach (a clone under /root, say): run a copy
# of the program from a directory the user can read.
if [[ "$1" == */* ]] && ! setpriv --reuid="$user" --regid="$user" --init-groups -- test -x "$1" 2>/dev/null; then
  copy=$(mktemp -d /tmp/vs-unpriv-bin-XXXXXX)
  chmod 0755 "$copy"
  cp "$1" "$copy/"
  program=$copy/$(basename "$1")
  shift
  status=0
  HOME=/nonexistent USER=$user LOGNAME=$user \
    setpriv --reuid="$user" --regid="$user" --init-groups -- "$program" "$@" || status=$?
  rm -rf "$copy"
  exit "$status"
fi
home=$(getent passwd "$user" | cut -d: -f6)
export HOME=${home:-/nonexistent} USER=$user LOGNAME=$user
if command -v setpriv >/dev/null; then
  exec setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"
fi
exec runuser -u "$user" -- "$@"
