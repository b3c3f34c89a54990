#!/usr/bin/env bash
# vsreg against a real OpenSSH server: generates host and client keys in a
# temporary directory, starts its own sshd on 127.0.0.1 on a free port with
# its own configuration, administers that "machine" with \\127.0.0.1\HKLM
# keys, checks each way of failing, and stops sshd by its process id.
#
# usage: sshd-test.sh VSREG
#
# The far side's login finds vsreg on its PATH and its own store through the
# authorized_keys environment= options (PermitUserEnvironment limited to
# PATH, VESTREL_REGISTRY_DIR and XDG_CONFIG_HOME). The client's ssh reads no
# configuration of this machine: VESTREL_SSH names a wrapper that passes -F,
# -p, -i and its own known_hosts file. Exit 77 (skipped) without sshd.
set -euo pipefail

VSREG=$(realpath "$1")
SSHD=/usr/sbin/sshd
if [ ! -x "$SSHD" ] || ! command -v ssh >/dev/null || ! command -v ssh-keygen >/dev/null; then
    echo "openssh-server or openssh-client missing; skipped"
    exit 77
fi
if [ ! -d /run/sshd ]; then
    mkdir -p /run/sshd 2>/dev/null || { echo "cannot create /run/sshd; skipped"; exit 77; }
fi

work=$(mktemp -d /tmp/vs-sshd-XXXXXX)
sshd_pid=""
cleanup() {
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port=$(free_port)
idle_port=$(free_port)
user=$(id -un)

# Keys: the host's, an authorized client with vsreg on its PATH, an
# authorized client whose PATH has no vsreg, and a stranger.
for key in host client novsreg stranger; do
    ssh-keygen -q -t ed25519 -N '' -C "$key" -f "$work/$key"
done
mkdir -p "$work/bin" "$work/nobin"
ln -s "$VSREG" "$work/bin/vsreg"
remote_env="VESTREL_REGISTRY_DIR=$work/remote-registry"
config_env="XDG_CONFIG_HOME=$work/remote-config"
{
    printf 'environment="PATH=%s:/usr/bin:/bin",environment="%s",environment="%s" %s\n' \
        "$work/bin" "$remote_env" "$config_env" "$(cat "$work/client.pub")"
    printf 'environment="PATH=%s:/usr/bin:/bin",environment="%s" %s\n' \
        "$work/nobin" "$remote_env" "$(cat "$work/novsreg.pub")"
} > "$work/authorized_keys"
chmod 600 "$work/authorized_keys"

cat > "$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
AllowUsers $user
StrictModes no
PermitUserEnvironment PATH,VESTREL_REGISTRY_DIR,XDG_CONFIG_HOME
AllowTcpForwarding no
X11Forwarding no
PrintMotd no
LogLevel VERBOSE
EOF
"$SSHD" -t -f "$work/sshd_config"

printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$work/host.pub")" > "$work/known_hosts"
: > "$work/empty_known_hosts"
: > "$work/ssh_config"
cat > "$work/ssh-wrapper" <<EOF
#!/bin/sh
# VESTREL_SSH for this test: the test's port, key and known hosts first
# (ssh keeps the first value of an option), then the caller's arguments.
exec ssh -F "$work/ssh_config" -p "\${TEST_PORT:-$port}" -i "\${TEST_KEY:-$work/client}" \\
    -o IdentitiesOnly=yes -o UserKnownHostsFile="\${TEST_KNOWN:-$work/known_hosts}" \\
    -o GlobalKnownHostsFile=/dev/null -o LogLevel=ERROR "\$@"
EOF
chmod +x "$work/ssh-wrapper"

"$SSHD" -D -e -f "$work/sshd_config" 2> "$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    kill -0 "$sshd_pid" 2>/dev/null || { cat "$work/sshd.log"; echo "sshd did not start"; exit 1; }
    sleep 0.1
done

export VESTREL_SSH="$work/ssh-wrapper"
export VESTREL_REGISTRY_DIR="$work/local-registry"
export XDG_CONFIG_HOME="$work/local-config"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs vsreg; leaves the status in $status, the output in $out and $err.
run() {
    set +e
    out=$("$VSREG" "$@" 2> "$work/err")
    status=$?
    set -e
    err=$(cat "$work/err")
}

expect_ok() {
    run "$@"
    [ "$status" -eq 0 ] || fail "vsreg $* gave $status: $err"
}

key='\\127.0.0.1\HKLM\Software\Pellory\Vestrel\CurrentVersion\Server'
expect_ok add "$key" /v MaxRequests /d 25
expect_ok add "$key" /v Port /t REG_DWORD /d 8080
expect_ok add "$key" /v Gone /d x
expect_ok delete "$key" /v Gone /f
expect_ok query "$key"
case "$out" in
*"MaxRequests    REG_SZ    25"*"Port    REG_DWORD    0x1f90"*) ;;
*) fail "remote query shows: $out" ;;
esac
expect_ok export '\\127.0.0.1\HKLM\Software\Pellory' "$work/export.reg"
grep -q '"MaxRequests"="25"' "$work/export.reg" || fail "export: $(cat "$work/export.reg")"

# The writes went to the far side's store and nowhere else.
[ ! -e "$work/local-registry" ] || fail "the local store was touched"
set +e
far=$(VESTREL_REGISTRY_DIR="$work/remote-registry" "$VSREG" query 'HKLM\Software\Pellory\Vestrel\CurrentVersion\Server')
set -e
case "$far" in
*"MaxRequests    REG_SZ    25"*) ;;
*) fail "the far store holds: $far" ;;
esac
case "$far" in
*Gone*) fail "a deleted value is still there: $far" ;;
esac

# Each failure: vsreg reports 1722, the connector says why.
expect_1722() {
    local what=$1 reason=$2
    shift 2
    run query "$@"
    if [ "$status" -eq 0 ]; then fail "$what: vsreg succeeded"; return; fi
    case "$err" in
    *"error 1722"*) ;;
    *) fail "$what: no 1722 in: $err" ;;
    esac
    case "$err" in
    *"Cannot connect to the registry of "*"$reason"*) echo "ok, $what: $(head -n1 <<< "$err")" ;;
    *) fail "$what: reason \"$reason\" missing in: $err" ;;
    esac
}
expect_1722 "unknown host" "Could not resolve hostname" '\\nonexistent.invalid\HKLM\Software'
TEST_KNOWN="$work/empty_known_hosts" expect_1722 "unknown host key" "Host key verification failed" \
    '\\127.0.0.1\HKLM\Software'
TEST_PORT=$idle_port expect_1722 "nothing listening" "Connection refused" '\\127.0.0.1\HKLM\Software'
TEST_KEY="$work/stranger" expect_1722 "refused key" "Permission denied" '\\127.0.0.1\HKLM\Software'
TEST_KEY="$work/novsreg" expect_1722 "no vsreg there" "vsreg was not found there" '\\127.0.0.1\HKLM\Software'

kill "$sshd_pid"
wait "$sshd_pid" 2>/dev/null || true
sshd_pid=""
if [ "$failures" -ne 0 ]; then
    echo "--- sshd log"
    cat "$work/sshd.log"
    exit 1
fi
echo "sshd test passed"
