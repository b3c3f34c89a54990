#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The collection's page modules (vestrel_settings, vestrel_mapping,
# vestrel_custom_tag, vestrel_datasource, vestrel_service) through
# ansible-playbook, on localhost and on 127.0.0.1 through a real sshd, each
# host with its own store, KORIN.INI, odbc.ini (the SQLite driver) and service
# unit of the fake systemd: the first run changes, the second does not; check
# mode writes nothing; diff mode shows before and after; a refused check
# fails with the page's message. Run beside the fake systemd.
# Usage: with-fake-systemd.sh pages.sh VSREG VESTRELCTL SOURCE_DIR TAG_LIBRARY
set -u
vsreg=$(realpath "$1") vestrelctl=$(realpath "$2") source=$(realpath "$3") tag_library=$(realpath "$4")
command -v ansible-playbook >/dev/null || { echo "ansible-core missing"; exit 77; }
[ -n "${VESTREL_SERVICE_BUS:-}" ] || { echo "run beside the fake systemd (with-fake-systemd.sh)"; exit 1; }
[ -f /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so ] || { echo "the SQLite ODBC driver is missing"; exit 77; }
. "$source/tests/fakes/ssh/sshd-env.sh"
start_sshd "$vsreg" || exit $?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'

mkdir -p "$work/collections/ansible_collections/vestrel" "$work/local/bin"
ln -s "$source/contrib/ansible" "$work/collections/ansible_collections/vestrel/admin"
ln -s "$vsreg" "$work/local/bin/vsreg"
ln -s "$vestrelctl" "$work/local/bin/vestrelctl"
ln -s "$vestrelctl" "$work/bin/vestrelctl"
export ANSIBLE_COLLECTIONS_PATH=$work/collections ANSIBLE_NOCOLOR=1 ANSIBLE_HOST_KEY_CHECKING=False
export ANSIBLE_LOCAL_TEMP=$work/ansible-local ANSIBLE_REMOTE_TEMP=$work/ansible-remote ANSIBLE_RETRY_FILES_ENABLED=False
export ANSIBLE_HOME=$work/ansible-home ANSIBLE_SSH_CONTROL_PATH_DIR=$work/ansible-home/cp
export PATH=$work/local/bin:$PATH

# Each host: its store (the far one's comes with its ssh login), its system
# directory (KORIN.INI, vestrel.conf naming its own unit), its unixODBC files
# with the SQLite driver, its directories.
registry_of() { [ "$1" = local ] && echo "$work/local-registry" || echo "$work/remote-registry"; }
for host in local far; do
    base=$work/hosts/$host
    mkdir -p "$base/etc" "$base/odbc" "$base/srv/docs" "$base/srv/images" "$base/logs"
    printf '[Settings]\nServiceUnit=vestrel-%s.service\nScrambleKey=1A2B3C4D\n' "$host" > "$base/etc/vestrel.conf"
    mkdir -p "$base/nounit"
    printf '[Settings]\nServiceUnit=vestrel-none.service\n' > "$base/nounit/vestrel.conf"
    printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n' \
        > "$base/odbc/odbcinst.ini"
    : > "$base/odbc/odbc.ini"
    # The tag store's key exists on a configured server.
    VESTREL_REGISTRY_DIR=$(registry_of "$host") "$vsreg" add "$root\\CustomTags" /f > /dev/null
    # A mapping that the play removes.
    VESTREL_REGISTRY_DIR=$(registry_of "$host") "$vsreg" add "$root\\Templates" /v /old/ /d "$base/srv" /f > /dev/null
done
fake() {  # a control method of the fake systemd
    dbus-send --bus="$VESTREL_SERVICE_BUS" --print-reply=literal --dest=org.freedesktop.systemd1 \
        /org/freedesktop/systemd1 "org.freedesktop.DBus.Mock.$1" "${@:2}"
}
for host in local far; do
    fake AddUnit "string:vestrel-$host.service" string:loaded string:inactive string:dead string: > /dev/null ||
        fail "the fake systemd took no unit"
done
# The start and stop requests for a host's unit, oldest first.
requests() { fake Calls string: | grep -oE "(Start|Stop)Unit vestrel-$1\.service" | sed 's/Unit.*//' | tr '\n' ' ' | sed 's/ $//'; }

host_vars() {  # HOST: the variables of a host in the inventory
    local base=$work/hosts/$1
    cat <<EOF
      base: $base
      logging_vestrelctl: $work/logging-vestrelctl
      rewording_vestrelctl: $work/rewording-vestrelctl
      host_env:
        VESTREL_SYSTEM_DIR: $base/etc
        ODBCSYSINI: $base/odbc
        ODBCINI: $base/odbc/user.odbc.ini
        VESTREL_SERVICE_BUS: "$VESTREL_SERVICE_BUS"
EOF
}
cat > "$work/inventory.yml" <<EOF
servers:
  hosts:
    local:
      ansible_connection: local
      ansible_python_interpreter: /usr/bin/python3
$(host_vars local)
    far:
      ansible_host: 127.0.0.1
      ansible_port: $port
      ansible_user: $user
      ansible_ssh_private_key_file: $work/client
      ansible_python_interpreter: /usr/bin/python3
      ansible_ssh_transfer_method: piped
      ansible_ssh_common_args: -F /dev/null -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no
$(host_vars far)
EOF

# The playbook: one task per page and module.
cat > "$work/site.yml" <<'EOF'
- hosts: servers
  gather_facts: false
  environment: "{{ host_env }}"
  vars:
    max_requests: 200
    smtp_port: 2525
    admin_email: web@example.org
    docs_dir: docs
    tag_description: Greets
    ds_select: true
  tasks:
    - name: The server's limits
      vestrel.admin.vestrel_settings:
        page: server
        values: { MaxRequests: "{{ max_requests }}", LimitTime: false }
    - name: The mail relay
      vestrel.admin.vestrel_settings:
        page: mail
        values: { MailServer: relay.example.org, SMTPPort: "{{ smtp_port }}" }
    - name: The administrator and the log directory
      vestrel.admin.vestrel_settings:
        page: debugging
        values: { AdminEMail: "{{ admin_email }}", LogFilePath: "{{ base }}/logs", WriteQueryInfo: true,
                  addresses: [ 10.0.0.5, 10.0.0.6 ] }
    - name: The documents' mapping
      vestrel.admin.vestrel_mapping:
        logical_path: docs
        directory: "{{ base }}/srv/{{ docs_dir }}"
    - name: No old mapping
      vestrel.admin.vestrel_mapping:
        logical_path: /OLD/
        state: absent
    - name: The greeting tag
      vestrel.admin.vestrel_custom_tag:
        name: VSX_HELLO
        library: TAG_LIBRARY
        description: "{{ tag_description }}"
        cache: false
    - name: The orders database
      vestrel.admin.vestrel_datasource:
        name: Orders
        driver: SQLite3
        attributes: { Database: "{{ base }}/orders.db" }
        user_id: web
        password: "s3cret pass"
        allow_select: "{{ ds_select }}"
        allow_delete: false
        permit_all: false
    - name: The server runs
      vestrel.admin.vestrel_service:
        state: started
EOF
sed -i "s|TAG_LIBRARY|$tag_library|" "$work/site.yml"
# Other values for the check run: every task but the removal and the service changes.
other_values=(-e max_requests=300 -e smtp_port=2626 -e admin_email=ops@example.org -e docs_dir=images
    -e tag_description=Waves -e ds_select=false)

# The service through its states; the fake systemd's calls tell what was requested.
# The group's module_defaults name the program: a wrapper that logs its commands.
cat > "$work/service.yml" <<'EOF'
- hosts: servers
  gather_facts: false
  environment: "{{ host_env }}"
  module_defaults:
    group/vestrel.admin.vestrelctl:
      vestrelctl: "{{ logging_vestrelctl }}"
  tasks:
    - vestrel.admin.vestrel_service:
        state: "{{ wanted }}"
EOF
printf '#!/bin/sh\necho "$*" >> %s/vestrelctl-commands.log\nexec %s "$@"\n' "$work" "$vestrelctl" > "$work/logging-vestrelctl"
chmod +x "$work/logging-vestrelctl"

# Refused checks: the page's message as the task's.
cat > "$work/refused.yml" <<'EOF'
- hosts: servers
  gather_facts: false
  environment: "{{ host_env }}"
  vars:
    settings_cases:
      - page: server
        given: { MaxRequests: 0 }
        message: "Please enter an integer between 1 and 100000."
      - page: server
        given: { MaxSeconds: "-5" }
        message: "Please enter a positive integer."
      - page: mail
        given: { Timeout: 1000001 }
        message: "Please enter an integer between 1 and 1000000."
      - page: debugging
        given: { LogFilePath: "{{ base }}/nowhere" }
        message: "The path specified for the log file directory is not a valid directory name"
  tasks:
    - vestrel.admin.vestrel_settings:
        page: "{{ item.page }}"
        values: "{{ item.given }}"
      loop: "{{ settings_cases }}"
      register: settings
      ignore_errors: true
    - ansible.builtin.assert:
        that: [ "item.failed", "item.msg == item.item.message", "item.rc == 1" ]
        fail_msg: "{{ item.item }}: {{ item.msg }}"
      loop: "{{ settings.results }}"
    - vestrel.admin.vestrel_mapping:
        logical_path: /nowhere/
        directory: "{{ base }}/srv/nowhere"
      register: mapping
      ignore_errors: true
    - ansible.builtin.assert:
        that: [ "mapping.failed", "mapping.msg == 'The path you have specified is not a valid directory name.'" ]
        fail_msg: "{{ mapping | to_json }}"
    - vestrel.admin.vestrel_custom_tag:
        name: "{{ item.name }}"
        library: "{{ item.library }}"
      loop:
        - name: vsx_lower
          library: TAG_LIBRARY
          message: "The name of your custom tag must begin with the prefix VSX_ (e.g. VSX_MYTAG)"
        - name: VSX_NOLIBRARY
          library: "{{ base }}/libnothing.so"
          message: "The Library DLL you have specified does not exist."
      register: tags
      ignore_errors: true
    - ansible.builtin.assert:
        that: [ "item.failed", "item.msg | trim == item.item.message" ]
        fail_msg: "{{ item.item }}: {{ item.msg }}"
      loop: "{{ tags.results }}"
    - name: A driver that is not installed
      vestrel.admin.vestrel_datasource: { name: Nowhere, driver: Nope }
      register: datasource
      ignore_errors: true
    - ansible.builtin.assert:
        that:
          - datasource.failed and datasource.rc == 1
          - datasource.msg == "The data source 'Nowhere' could not be created for the driver 'Nope'."
          - "'odbcinst.ini' in datasource.detail"
        fail_msg: "{{ datasource | to_json }}"
    - name: A new definition that is refused leaves the old one
      vestrel.admin.vestrel_datasource:
        name: Orders
        attributes: { "#Note": x }
      register: moved
      ignore_errors: true
    - ansible.builtin.assert:
        that: [ "moved.failed", "moved.msg == \"The attribute name '#Note' cannot be used.\"" ]
        fail_msg: "{{ moved | to_json }}"
    - name: A new driver that is refused leaves the old definition
      vestrel.admin.vestrel_datasource: { name: Orders, driver: Nope }
      register: redriven
      ignore_errors: true
    - ansible.builtin.assert:
        that: [ "redriven.failed", "redriven.msg == refused" ]
        fail_msg: "{{ redriven | to_json }}"
      vars:
        refused: >-
          The data source 'Orders' could not be changed: the driver 'Nope' is not installed,
          or the data source file cannot be written.
    - name: A unit that is not installed
      vestrel.admin.vestrel_service: { state: started }
      environment: "{{ host_env | combine({'VESTREL_SYSTEM_DIR': base + '/nounit'}) }}"
      register: service
      ignore_errors: true
    - ansible.builtin.assert:
        that:
          - service.failed and service.rc == 1
          - service.msg == no_unit
          - "'vestrel-none.service' in service.detail"
        fail_msg: "{{ service | to_json }}"
      vars:
        no_unit: >-
          Unexpected Windows NT error number 1060 occurred while attempting to determine the status
          of the 'Pellory Vestrel 2.0' service.
EOF
sed -i "s|TAG_LIBRARY|$tag_library|" "$work/refused.yml"

play() { ansible-playbook -i "$work/inventory.yml" "$@"; }
tasks=$(grep -c '^    - name:' "$work/site.yml")

recap() { grep -E "^$1 +:" "$2" | sed -E 's/.*changed=([0-9]+).*failed=([0-9]+).*/\1 \2/'; }
# What a host holds: its whole store, KORIN.INI and odbc.ini.
snapshot() {
    local base=$work/hosts/$1
    VESTREL_REGISTRY_DIR=$(registry_of "$1") "$vsreg" query 'HKLM\SOFTWARE' /s
    cat "$base/etc/KORIN.INI" "$base/odbc/odbc.ini" 2>/dev/null
}
ctl() {  # HOST ARGS...: vestrelctl on that host's store and files
    local base=$work/hosts/$1
    VESTREL_REGISTRY_DIR=$(registry_of "$1") VESTREL_SYSTEM_DIR=$base/etc ODBCSYSINI=$base/odbc \
        ODBCINI=$base/odbc/user.odbc.ini "$vestrelctl" "${@:2}"
}
snapshots() { for host in local far; do snapshot "$host" > "$work/$host.$1"; done; }
same_as() {  # NAME WHAT: both hosts hold what snapshots NAME saw
    for host in local far; do
        snapshot "$host" | cmp -s - "$work/$host.$1" ||
            fail "$2 on $host: $(snapshot "$host" | diff "$work/$host.$1" - | head -20)"
    done
}
failed_tasks() { grep -B2 -A20 -E 'fatal|FAILED' "$1" | grep -v '\.\.\.ignoring' | head -60; }

# Check mode on the fresh hosts: every task would change; nothing is written.
snapshots fresh
play "$work/site.yml" --check > "$work/fresh-check.log" 2>&1 || fail "check run on fresh hosts: $(failed_tasks "$work/fresh-check.log")"
for host in local far; do
    [ "$(recap "$host" "$work/fresh-check.log")" = "$tasks 0" ] ||
        fail "check mode on fresh $host: $(recap "$host" "$work/fresh-check.log"), $tasks tasks"
done
same_as fresh "check mode on a fresh host wrote"

play "$work/site.yml" > "$work/run1.log" 2>&1 || fail "first run: $(failed_tasks "$work/run1.log")"
play "$work/site.yml" > "$work/run2.log" 2>&1 || fail "second run: $(failed_tasks "$work/run2.log")"
for host in local far; do
    [ "$(recap "$host" "$work/run1.log")" = "$tasks 0" ] ||
        fail "first run on $host: $(recap "$host" "$work/run1.log") (changed failed), $tasks tasks"
    [ "$(recap "$host" "$work/run2.log")" = "0 0" ] || fail "second run on $host: $(recap "$host" "$work/run2.log")"
done

# What the runs left on each host, as vestrelctl shows it there.
for host in local far; do
    base=$work/hosts/$host
    for expected in "show server:MaxRequests=200" "show server:LimitTime=0" \
        "show mail:SMTPPort=2525" "show debugging:LogFilePath=$base/logs" \
        "show debugging:addresses=10.0.0.6" "show debugging:WriteQueryInfo=1" \
        "mapping list:/docs/$(printf '\t')$base/srv/docs" "datasource show Orders:Database=$base/orders.db" \
        "datasource show Orders:DISABLE_DELETE=1" "datasource show Orders:DBUserID=web" \
        "datasource show Orders:DBPassword=(set)" \
        "service status:running"; do
        ctl "$host" ${expected%%:*} | grep -qxF -- "${expected#*:}" ||
            fail "on $host, $expected: $(ctl "$host" ${expected%%:*} 2>&1)"
    done
    ! ctl "$host" mapping list | grep -qi '^/old/' || fail "on $host the old mapping is still there"
    ctl "$host" --json tag list | grep -q '"VSX_HELLO"' || fail "on $host no tag VSX_HELLO: $(ctl "$host" --json tag list 2>&1)"
done

grep -l 's3cret' "$work"/*.log && fail "the data source's password is in the output"

snapshots settled
play "$work/site.yml" --check --diff "${other_values[@]}" > "$work/check.log" 2>&1 ||
    fail "check run: $(failed_tasks "$work/check.log")"
would=$((tasks - 2))
for host in local far; do
    [ "$(recap "$host" "$work/check.log")" = "$would 0" ] || fail "check mode on $host: $(recap "$host" "$work/check.log")"
done
same_as settled "check mode wrote"
for shown in '-MaxRequests = 200' '+MaxRequests = 300' '-SMTPPort = 2525' '+SMTPPort = 2626' \
    '-AdminEMail = "web@example.org"' '+AdminEMail = "ops@example.org"' \
    "-/docs/ = $work/hosts/far/srv/docs" "+/docs/ = $work/hosts/far/srv/images" \
    '-description = "Greets"' '+description = "Waves"' \
    '-DISABLE_SELECT = 0' '+DISABLE_SELECT = 1'; do
    grep -qxF -- "$shown" "$work/check.log" ||
        fail "diff mode does not show $shown: $(head -80 "$work/check.log")"
done

# The refusals: the settings cases of the pages there, one mapping, two tags, two data sources, the service.
refusals=11
for mode in --check ""; do
    play "$work/refused.yml" $mode > "$work/refused.log" 2>&1 || fail "refused checks ${mode:-for real}: $(failed_tasks "$work/refused.log")"
    for host in local far; do
        [ "$(grep -cE "^failed: \[$host\]|^fatal: \[$host\]" "$work/refused.log")" = "$refusals" ] ||
            fail "refused checks ${mode:-for real} on $host: not $refusals refusals: $(cat "$work/refused.log")"
    done
done
same_as settled "a refused check wrote"

# Later states, each task run twice: changed on both hosts, then on neither.
# The modules' decisions rest on vestrelctl's answers, not on the wording of
# its refusals: this wrapper logs each command and rewords every refusal.
cat > "$work/rewording-vestrelctl" <<EOF
#!/bin/sh
echo "\$*" >> "$work/later-commands.log"
out=\$("$vestrelctl" "\$@" 2>/dev/null); rc=\$?
[ \$rc = 0 ] || out=\$(printf '%s' "\$out" | python3 -c 'import json,sys; d=json.load(sys.stdin); d["error"]["message"]="(reworded)"; print(json.dumps(d))')
printf '%s\n' "\$out"
exit \$rc
EOF
chmod +x "$work/rewording-vestrelctl"
cat > "$work/later.yml" <<'EOF'
- hosts: servers
  gather_facts: false
  environment: "{{ host_env }}"
  module_defaults:
    group/vestrel.admin.vestrelctl:
      vestrelctl: "{{ rewording_vestrelctl }}"
  tasks:
    - name: The orders database moves; its settings stay
      vestrel.admin.vestrel_datasource:
        name: Orders
        attributes: { Database: "{{ base }}/orders2.db" }
      tags: datasource
    - name: No orders database
      vestrel.admin.vestrel_datasource: { name: Orders, state: absent }
      tags: [ datasource, gone ]
    - name: No greeting tag
      vestrel.admin.vestrel_custom_tag: { name: vsx_hello, state: absent }
      tags: [ custom_tag, gone ]
    - name: No mapping that was never there
      vestrel.admin.vestrel_mapping: { logical_path: /never/, state: absent }
      tags: [ mapping, gone ]
    - name: No documents' mapping
      vestrel.admin.vestrel_mapping: { logical_path: " DOCS ", state: absent }
      tags: [ mapping, gone ]
EOF
# The move in check and diff mode: it would change, and writes nothing.
snapshots unmoved
play "$work/later.yml" --tags datasource --skip-tags gone --check --diff > "$work/later-check.log" 2>&1 ||
    fail "later datasource --check: $(failed_tasks "$work/later-check.log")"
for host in local far; do
    [ "$(recap "$host" "$work/later-check.log")" = "1 0" ] || fail "later datasource --check on $host: $(recap "$host" "$work/later-check.log")"
    for shown in "-Database = \"$work/hosts/$host/orders.db\"" "+Database = \"$work/hosts/$host/orders2.db\""; do
        grep -qxF -- "$shown" "$work/later-check.log" || fail "the move's diff lacks $shown: $(cat "$work/later-check.log")"
    done
done
same_as unmoved "the move in check mode wrote"
for step in datasource gone; do
    for run in 1 0; do
        play "$work/later.yml" --tags "$step" --skip-tags "$([ "$step" = gone ] && echo none || echo gone)" \
            > "$work/later.log" 2>&1 || fail "later $step: $(failed_tasks "$work/later.log")"
        count=$run  # the move; or the three removals
        [ "$step" = gone ] && count=$((run * 3))
        for host in local far; do
            [ "$(recap "$host" "$work/later.log")" = "$count 0" ] || fail "later $step on $host: $(recap "$host" "$work/later.log"), not $count"
        done
    done
    if [ "$step" = datasource ]; then
        # changed in place, as the page's Setup changes it: never deleted and made again
        grep -q '^--json datasource setup Orders ' "$work/later-commands.log" || fail "the move did not set up Orders"
        grep -qE '^--json datasource (delete|add) ' "$work/later-commands.log" &&
            fail "the move deleted or added: $(cat "$work/later-commands.log")"
        for host in local far; do
            for shown in "Database=$work/hosts/$host/orders2.db" DISABLE_DELETE=1 DBUserID=web; do
                ctl "$host" datasource show Orders | grep -qxF "$shown" || fail "on $host the moved data source lacks $shown: $(ctl "$host" datasource show Orders 2>&1)"
            done
        done
    fi
done
for host in local far; do
    ! ctl "$host" datasource list | grep -qx Orders || fail "on $host Orders is still there"
    [ -z "$(ctl "$host" tag list 2>&1)" ] || fail "on $host tags are left: $(ctl "$host" tag list 2>&1)"
    [ -z "$(ctl "$host" mapping list)" ] || fail "on $host mappings are left: $(ctl "$host" mapping list)"
done

# restarted: a stop and a start; stopped in check mode: nothing; stopped; started
for step in restarted:1 "stopped --check":1 stopped:1 stopped:0 started:1; do
    play "$work/service.yml" -e wanted=${step%%:*} --diff > "$work/service.log" 2>&1 ||
        fail "service ${step%%:*}: $(failed_tasks "$work/service.log")"
    for host in local far; do
        [ "$(recap "$host" "$work/service.log")" = "${step#*:} 0" ] ||
            fail "service ${step%%:*} on $host: $(recap "$host" "$work/service.log")"
    done
done
# each of the five plays asks for the status once on each host
[ "$(grep -c '^--json service status$' "$work/vestrelctl-commands.log")" = 10 ] ||
    fail "module_defaults did not name the program: $(cat "$work/vestrelctl-commands.log" 2>&1)"
grep -qxF -- '-state = "stopped"' "$work/service.log" && grep -qxF -- '+state = "running"' "$work/service.log" ||
    fail "diff mode does not show the service's states: $(cat "$work/service.log")"
for host in local far; do
    # the first run's start, the restart's stop and start, the stop, the start
    [ "$(requests "$host")" = "Start Stop Start Stop Start" ] || fail "the fake systemd got for $host: $(requests "$host")"
done

echo "pages: $failures failures"
[ "$failures" = 0 ]
