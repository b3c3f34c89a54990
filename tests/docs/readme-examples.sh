#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's examples as a reader runs them:
#   readme-examples.sh SOURCE VSREG
# Every "$ " line of the code blocks of "vsreg in five examples" runs in order
# in a temporary directory against a temporary store seeded with the demo
# configuration; the lines under a command, if any, are its whole output. The play
# of "Fleets with Ansible" then runs on localhost (when ansible-playbook is
# there) and must leave the number as text.
set -euo pipefail
source=$1 vsreg=$(realpath "$2")
work=$(mktemp -d /tmp/vs-readme-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/bin" "$work/run"
ln -s "$vsreg" "$work/bin/vsreg"
export PATH=$work/bin:$PATH VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config
export VESTREL_SYSTEM_DIR=$work/system
vsreg import "$source/scripts/demo/demo-config.reg"

# The section's code lines, without their indent, as "$ command" and output lines.
section() { # TITLE
  awk -v title="## $1" '$0 == title { on = 1; next } on && /^## / { exit } on && /^    / { print substr($0, 5) }' \
    "$source/README.md"
}
section 'vsreg in five examples' >"$work/examples"
commands=0
expected=""
command=""
check() {
  [ -n "$command" ] || return 0
  local out status=0
  out=$(cd "$work/run" && bash -c "$command" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "'$command' ended with $status: $out"
  [ -z "$expected" ] || [ "$out" = "$expected" ] || fail "'$command' printed:
$out
instead of:
$expected"
  echo "ok: $command"
  commands=$((commands + 1))
}
while IFS= read -r line; do
  case $line in
  '$ '*)
    check
    command=${line#\$ } expected=""
    ;;
  *) expected=${expected:+$expected$'\n'}$line ;;
  esac
done <"$work/examples"
check
[ "$commands" -eq 5 ] || fail "the section holds $commands commands, not five"

if ! command -v ansible-playbook >/dev/null; then
  echo "no ansible-playbook: the play was not run"
  exit 0
fi
section 'Fleets with Ansible' >"$work/site.yml"
vsreg add 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server' /v MaxRequests /d 25 /f
mkdir -p "$work/collections/ansible_collections/vestrel"
ln -s "$source/contrib/ansible" "$work/collections/ansible_collections/vestrel/admin"
printf '[webservers]\nlocal ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n' >"$work/inventory"
export ANSIBLE_COLLECTIONS_PATH=$work/collections ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=False
export ANSIBLE_LOCAL_TEMP=$work/ansible-local ANSIBLE_REMOTE_TEMP=$work/ansible-remote ANSIBLE_HOME=$work/ansible-home
# become: true through su keeps the environment that names the store (sudo would
# reset it, and the play would write the machine's own store); a user who is not
# root runs it without becoming anyone.
become=(--become-method=su)
[ "$(id -u)" -eq 0 ] || become=(-e ansible_become=false)
out=$(ansible-playbook -i "$work/inventory" "${become[@]}" "$work/site.yml" 2>&1) || fail "the play: $out"
grep -q 'changed=1' <<<"$out" || fail "the play changed nothing: $out"
[ "$(vsreg query 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server' /v MaxRequests | sed -n 2p)" = \
  "    MaxRequests    REG_SZ    200" ] || fail "after the play: $(vsreg query 'HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server')"
echo "ok: the Ansible play"
