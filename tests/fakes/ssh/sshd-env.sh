# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the tests and benchmarks that need a real OpenSSH server:
# start_sshd VSREG generates host and client keys in a new temporary
# directory ($work), starts its own sshd on 127.0.0.1 on a free port ($port)
# with its own configuration, and exports VESTREL_SSH (a wrapper passing the
# test's -F, -p, -i and known_hosts), VESTREL_REGISTRY_DIR and
# XDG_CONFIG_HOME (the caller's local store, in $work). stop_sshd stops it by
# its process id and removes $work; start_sshd installs it as the EXIT trap.
#
# The far side's login finds vsreg on its PATH and its own store
# ($work/remote-registry) through the authorized_keys environment= options
# (PermitUserEnvironment limited to PATH, VESTREL_REGISTRY_DIR and
# XDG_CONFIG_HOME). Keys: $work/client (the built vsreg first on the PATH),
# $work/novsreg (a PATH of one empty directory, so that an installed
# /usr/bin/vsreg is not found either), $work/stranger (not authorized). The wrapper takes
# TEST_PORT, TEST_KEY and TEST_KNOWN to replace port, key and known_hosts.
# Returns 77 when sshd cannot be run here.

sshd_pid=""

stop_sshd() {
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
        sshd_pid=""
    fi
    [ -n "${work:-}" ] && rm -rf "$work"
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_sshd() {
    local vsreg=$1
    local sshd=/usr/sbin/sshd
    if [ ! -x "$sshd" ] || ! command -v ssh >/dev/null || ! command -v ssh-keygen >/dev/null; then
        echo "openssh-server or openssh-client missing"
        return 77
    fi
    if [ ! -d /run/sshd ]; then
        mkdir -p /run/sshd 2>/dev/null || { echo "cannot create /run/sshd"; return 77; }
    fi
    trap stop_sshd EXIT
    work=$(mktemp -d /tmp/vs-sshd-XXXXXX)
    port=$(free_port)
    user=$(id -un)

    # Keys: the host's, an authorized client with vsreg on its PATH, an
    # authorized client whose PATH has no vsreg, and a stranger.
    for key in host client novsreg stranger; do
        ssh-keygen -q -t ed25519 -N '' -C "$key" -f "$work/$key"
    done
    mkdir -p "$work/bin" "$work/nobin"
    ln -s "$vsreg" "$work/bin/vsreg"
    remote_env="VESTREL_REGISTRY_DIR=$work/remote-registry"
    config_env="XDG_CONFIG_HOME=$work/remote-config"
    {
        printf 'environment="PATH=%s:/usr/bin:/bin",environment="%s",environment="%s" %s\n' \
            "$work/bin" "$remote_env" "$config_env" "$(cat "$work/client.pub")"
        printf 'environment="PATH=%s",environment="%s" %s\n' \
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
    "$sshd" -t -f "$work/sshd_config" || return 1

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

    "$sshd" -D -e -f "$work/sshd_config" 2> "$work/sshd.log" &
    sshd_pid=$!
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
        kill -0 "$sshd_pid" 2>/dev/null || { cat "$work/sshd.log"; echo "sshd did not start"; return 1; }
        sleep 0.1
    done

    export VESTREL_SSH="$work/ssh-wrapper"
    export VESTREL_REGISTRY_DIR="$work/local-registry"
    export XDG_CONFIG_HOME="$work/local-config"
}
