#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The vestrel.admin collection through ansible-playbook, on localhost and on
# 127.0.0.1 through a real sshd: the first run changes, the second does not,
# check mode changes nothing, diff mode shows before and after, failures
# carry vsreg's text; ansible-doc documents each module.
# Usage: ansible.sh VSREG SOURCE_DIR
set -u
vsreg=$(realpath "$1") source=$(realpath "$2")
command -v ansible-playbook >/dev/null || { echo "ansible-core missing"; exit 77; }
. "$source/tests/fakes/ssh/sshd-env.sh"
start_sshd "$vsreg" || exit $?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir -p "$work/collections/ansible_collections/vestrel" "$work/local/bin"
ln -s "$source/contrib/ansible" "$work/collections/ansible_collections/vestrel/admin"
ln -s "$vsreg" "$work/local/bin/vsreg"
export ANSIBLE_COLLECTIONS_PATH=$work/collections ANSIBLE_NOCOLOR=1 ANSIBLE_HOST_KEY_CHECKING=False
export ANSIBLE_LOCAL_TEMP=$work/ansible-local ANSIBLE_REMOTE_TEMP=$work/ansible-remote ANSIBLE_RETRY_FILES_ENABLED=False
# What ansible keeps (its ssh control sockets included) stays in the work directory.
export ANSIBLE_HOME=$work/ansible-home ANSIBLE_SSH_CONTROL_PATH_DIR=$work/ansible-home/cp
export PATH=$work/local/bin:$PATH VESTREL_SYSTEM_DIR=$work/system

for module in vestrel_regedit vestrel_reg_stat vestrel_regmerge vestrel_settings vestrel_mapping vestrel_custom_tag \
    vestrel_datasource vestrel_service; do
    doc=$(ansible-doc "vestrel.admin.$module" 2>&1) || fail "ansible-doc $module: $doc"
    for part in OPTIONS EXAMPLES RETURN 'check mode'; do
        grep -qi "$part" <<<"$doc" || fail "ansible-doc $module lacks $part"
    done
done

cat > "$work/inventory" <<EOF
[servers]
local ansible_connection=local ansible_python_interpreter=/usr/bin/python3
far ansible_host=127.0.0.1 ansible_port=$port ansible_user=$user ansible_ssh_private_key_file=$work/client ansible_python_interpreter=/usr/bin/python3 ansible_ssh_transfer_method=piped ansible_ssh_common_args='-F /dev/null -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no'
EOF
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\Mappings\\docs]\r\n"Directory"="/srv/docs"\r\n' > "$work/mappings.reg"
cat > "$work/site.yml" <<EOF
- hosts: servers
  gather_facts: false
  vars:
    max_requests: "200"
  tasks:
    - name: Set the server's request limit
      vestrel.admin.vestrel_regedit:
        path: HKLM:\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\Server
        name: MaxRequests
        data: "{{ max_requests }}"
    - name: A number, a list and bytes
      vestrel.admin.vestrel_regedit:
        path: HKLM\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\Server
        name: "{{ item.name }}"
        data: "{{ item.data }}"
        type: "{{ item.type }}"
      loop:
        - { name: Port, data: 8080, type: dword }
        - { name: Aliases, data: [a, b], type: multistring }
        - { name: Blob, data: "de:ad:be:ef", type: binary }
    - name: No old key
      vestrel.admin.vestrel_regedit:
        path: HKLM\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\Obsolete
        state: absent
    - name: Copy the mappings
      ansible.builtin.copy:
        src: $work/mappings.reg
        dest: $work/mappings-{{ inventory_hostname }}.reg
    - name: Merge the mappings
      vestrel.admin.vestrel_regmerge:
        path: $work/mappings-{{ inventory_hostname }}.reg
        compare_key: HKLM\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\Mappings\\docs
    - name: Read it back
      vestrel.admin.vestrel_reg_stat:
        path: HKLM\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\Server
        name: MaxRequests
      register: stat
    - ansible.builtin.assert:
        that: [ "stat.exists", "stat.value == max_requests", "stat.type == 'REG_SZ'" ]
      when: not ansible_check_mode
EOF
cat > "$work/bad.yml" <<'EOF'
- hosts: local
  gather_facts: false
  tasks:
    - vestrel.admin.vestrel_regedit:
        path: HKXX\Nowhere
        name: x
        data: y
EOF
# Faults of data and names, the default value, aliases and the merge's diff,
# on localhost; the merge runs vsreg through a wrapper that logs its commands.
printf '#!/bin/sh\necho "$*" >> %s/vsreg-commands.log\nexec %s "$@"\n' "$work" "$vsreg" > "$work/logging-vsreg"
chmod +x "$work/logging-vsreg"
# A wrapper whose writes with /expect are raced: another vsreg sets the value first.
printf '#!/bin/sh\ncase "$*" in *"/expect"*) %s add "HKLM\\SOFTWARE\\Faults\\Race" /v Mine /d theirs /f;; esac\nexec %s "$@"\n' "$vsreg" "$vsreg" > "$work/racing-vsreg"
chmod +x "$work/racing-vsreg"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Faults\\Merge]\r\n"Directory"="/srv/docs"\r\n"New"="1"\r\n' > "$work/merge.reg"
cat > "$work/faults.yml" <<EOF
- hosts: local
  gather_facts: false
  vars:
    key: HKLM\\SOFTWARE\\Faults
  tasks:
    - name: Data that does not fit its type fails with the reason
      vestrel.admin.vestrel_regedit:
        path: "{{ key }}"
        name: "{{ item.name }}"
        type: "{{ item.type }}"
        data: "{{ item.data }}"
      loop:
        - { name: bytes, type: binary, data: [4096, 1], reason: "0 to 255" }
        - { name: bytes, type: binary, data: [-1], reason: "0 to 255" }
        - { name: bytes, type: binary, data: ["zz"], reason: "not a byte" }
        - { name: bytes, type: binary, data: "zz", reason: "other than hex digits" }
        - { name: number, type: dword, data: "12abc", reason: "not a number" }
        - { name: number, type: qword, data: "0xfg", reason: "not a number" }
        - { name: items, type: multistring, data: ["a\u0000b"], reason: "NUL character" }
        - { name: items, type: multistring, data: ['a\\0b'], reason: "NUL character" }
      register: bad
      ignore_errors: true
    - ansible.builtin.assert:
        that:
          - item.failed
          - item.item.reason in item.msg
          - "'Traceback' not in (item.module_stderr | default(''))"
        fail_msg: "{{ item.item }}: {{ item.msg }}"
      loop: "{{ bad.results }}"
    - vestrel.admin.vestrel_reg_stat:
        path: "{{ key }}"
      register: nothing
    - ansible.builtin.assert:
        that: [ "not nothing.exists" ]

    - name: é is there
      vestrel.admin.vestrel_regedit: { path: "{{ key }}", name: "é", data: x }
    - name: É is another name for the store
      vestrel.admin.vestrel_regedit: { path: "{{ key }}", name: "É", data: x }
      register: upper
    - name: E and e are one
      vestrel.admin.vestrel_regedit: { path: "{{ key }}", name: "E", data: x }
    - vestrel.admin.vestrel_regedit: { path: "{{ key }}", name: "e", data: x }
      register: lower
    - vestrel.admin.vestrel_reg_stat: { path: "{{ key }}", property: "É" }
      register: by_property
    - vestrel.admin.vestrel_reg_stat: { path: "{{ key }}" }
      register: names
    - ansible.builtin.assert:
        that:
          - upper.changed
          - not lower.changed
          - by_property.exists and by_property.value == 'x'
          - names.properties.keys() | sort == ['E', 'É', 'é'] | sort

    - name: A key with a default value, another value and a subkey
      vestrel.admin.vestrel_regedit: { path: "{{ key }}\\\\Default", name: "{{ item }}", data: d }
      loop: [ "", kept ]
    - vestrel.admin.vestrel_regedit: { path: "{{ key }}\\\\Default\\\\Sub", state: present }
    - name: Clear only the default value
      vestrel.admin.vestrel_regedit: { path: "{{ key }}\\\\Default", state: absent, delete_key: false }
      register: cleared
      diff: true
    - vestrel.admin.vestrel_regedit: { path: "{{ key }}\\\\Default", state: absent, delete_key: false }
      register: cleared_again
    - vestrel.admin.vestrel_reg_stat: { path: "{{ key }}\\\\Default" }
      register: default_key
    - ansible.builtin.assert:
        that:
          - cleared.changed and not cleared_again.changed
          - "'(Default)' in cleared.diff.before and '(Default)' not in cleared.diff.after"
          - default_key.properties.keys() | list == ['kept']
          - default_key.sub_keys == ['Sub']

    - vestrel.admin.vestrel_regedit: { path: "{{ key }}\\\\Race", name: Mine, data: first }
    - name: Another program writes between the read and the write
      vestrel.admin.vestrel_regedit:
        path: "{{ key }}\\\\Race"
        name: Mine
        data: mine
        vsreg: $work/racing-vsreg
      register: raced
      ignore_errors: true
    - vestrel.admin.vestrel_reg_stat: { path: "{{ key }}\\\\Race", name: Mine }
      register: race_value
    - ansible.builtin.assert:
        that:
          - raced.failed and '1306' in raced.msg
          - race_value.value == 'theirs'
        fail_msg: "{{ raced }} {{ race_value }}"

    - name: The store holds an older directory
      vestrel.admin.vestrel_regedit: { path: "{{ key }}\\\\Merge", name: Directory, data: /old }
    - name: Merge shows what it replaces
      vestrel.admin.vestrel_regmerge:
        path: $work/merge.reg
        compare_key: "{{ key }}\\\\Merge"
        vsreg: $work/logging-vsreg
      register: merged
      diff: true
    - vestrel.admin.vestrel_regmerge:
        path: $work/merge.reg
        compare_key: "{{ key }}\\\\Merge"
        vsreg: $work/logging-vsreg
      register: merged_again
    - ansible.builtin.assert:
        that:
          - merged.changed and merged.difference_count == 2
          - merged.change_sets | length == 1
          - "merged.diff.before == key + '\\\\\\\\Merge: Directory = REG_SZ \"/old\"\\\\n'"
          - "'Directory = REG_SZ \"/srv/docs\"' in merged.diff.after and 'New = REG_SZ \"1\"' in merged.diff.after"
          - not merged_again.changed and merged_again.difference_count == 0
          - merged_again.change_sets == []
        fail_msg: "{{ merged | to_json }}"
EOF
ansible-playbook -i "$work/inventory" "$work/faults.yml" > "$work/faults.log" 2>&1 ||
    fail "faults: $(grep -B2 -A20 -E 'fatal|FAILED' "$work/faults.log" | head -60)"
grep -q history "$work/vsreg-commands.log" && fail "the merge read the journal's history: $(cat "$work/vsreg-commands.log")"
[ "$(grep -c '^import ' "$work/vsreg-commands.log")" = 2 ] || fail "the merge ran: $(cat "$work/vsreg-commands.log")"

recap() { grep -E "^$1 +:" "$2" | sed -E 's/.*changed=([0-9]+).*failed=([0-9]+).*/\1 \2/'; }
far_get() { VESTREL_REGISTRY_DIR=$work/remote-registry "$vsreg" query 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server' /v MaxRequests | awk 'NF==3{print $3}'; }
local_get() { "$vsreg" query 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server' /v MaxRequests | awk 'NF==3{print $3}'; }

ansible-playbook -i "$work/inventory" "$work/site.yml" > "$work/run1.log" 2>&1 || fail "first run: $(tail -30 "$work/run1.log")"
ansible-playbook -i "$work/inventory" "$work/site.yml" > "$work/run2.log" 2>&1 || fail "second run: $(tail -30 "$work/run2.log")"
for host in local far; do
    # the two settings tasks, copy and regmerge change on the first run; nothing on the second
    [ "$(recap "$host" "$work/run1.log")" = "4 0" ] || fail "first run on $host: $(recap "$host" "$work/run1.log") (changed failed)"
    [ "$(recap "$host" "$work/run2.log")" = "0 0" ] || fail "second run on $host: $(recap "$host" "$work/run2.log")"
done
[ "$(local_get)" = 200 ] && [ "$(far_get)" = 200 ] || fail "the setting is not 200 on both hosts"
VESTREL_REGISTRY_DIR=$work/remote-registry "$vsreg" history 'HKLM\SOFTWARE' /s | grep -q 'vsreg  set' || fail "the far host journaled nothing"

ansible-playbook -i "$work/inventory" "$work/site.yml" --check --diff -e max_requests=300 > "$work/check.log" 2>&1 ||
    fail "check run: $(grep -A12 fatal "$work/check.log" | head -30)"
for host in local far; do
    [ "$(recap "$host" "$work/check.log")" = "1 0" ] || fail "check mode on $host: $(recap "$host" "$work/check.log")"
done
[ "$(local_get)" = 200 ] && [ "$(far_get)" = 200 ] || fail "check mode changed the store"
grep -q '^-MaxRequests = REG_SZ "200"' "$work/check.log" && grep -q '^+MaxRequests = REG_SZ "300"' "$work/check.log" ||
    fail "diff mode does not show before and after: $(grep -A8 'request limit' "$work/check.log" | head -20)"

ansible-playbook -i "$work/inventory" "$work/bad.yml" > "$work/bad.log" 2>&1 && fail "a bad key did not fail"
grep -q 'unknown root key' "$work/bad.log" && grep -q '"rc": 1' "$work/bad.log" || fail "failure without vsreg's text: $(tail -5 "$work/bad.log")"

echo "ansible: $failures failures"
[ "$failures" = 0 ]
