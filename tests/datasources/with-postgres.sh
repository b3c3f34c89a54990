#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command beside a PostgreSQL server of its own on 127.0.0.1: a fresh
# data directory, a free port, a socket directory of its own, the superuser
# "postgres" with a password, run as an unprivileged user when started as
# root (PostgreSQL refuses root). The command finds the server in
# VESTREL_TEST_PG_PORT and VESTREL_TEST_PG_PASSWORD. The server is stopped by
# its process id. Usage: with-postgres.sh COMMAND [ARGS...]
set -euo pipefail
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/postgres" ]; then
  echo "with-postgres.sh: PostgreSQL is not installed" >&2
  exit 1
fi
dir=$(mktemp -d /tmp/vs-postgres-XXXXXX)
chmod 0755 "$dir"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=vsunpriv
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null ||
      id -u "$user" >/dev/null
  fi
  chown "$user:" "$dir"
  as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --)
fi
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
password=right-secret-$$
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '%s\n' "$password" > "$dir/pwfile"
chmod 0644 "$dir/pwfile"
"${as_user[@]}" "$bin/initdb" -D "$dir/data" -U postgres --auth=scram-sha-256 --pwfile="$dir/pwfile" \
  -E UTF8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
mkdir -p "$dir/sock"
[ ${#as_user[@]} -eq 0 ] || chown "$user:" "$dir/sock"
"${as_user[@]}" "$bin/postgres" -D "$dir/data" -k "$dir/sock" -p "$port" \
  -c listen_addresses=127.0.0.1 -c fsync=off >"$dir/server.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  "$bin/pg_isready" -q -h 127.0.0.1 -p "$port" && break
  kill -0 "$pid" 2>/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  sleep 0.1
done
export VESTREL_TEST_PG_PORT=$port VESTREL_TEST_PG_PASSWORD=$password
status=0
"$@" || status=$?
exit "$status"
