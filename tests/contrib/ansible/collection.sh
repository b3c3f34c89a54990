#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The vestrel.admin collection as users get it: ansible-galaxy installs it
# straight from contrib/ansible (as the README does), and builds it there and
# installs the archive, whose modules then run and are documented; ansible-test's sanity tests pass in the
# ansible_collections/vestrel/admin layout. Only the sanity tests that run
# offline are run: the others install their own tools from the Python package
# index into a virtual environment first.
# Usage: collection.sh VSREG SOURCE_DIR
set -u
vsreg=$(realpath "$1") source=$(realpath "$2")
for tool in ansible-galaxy ansible-test ansible-doc ansible; do
    command -v "$tool" >/dev/null || { echo "$tool missing"; exit 77; }
done
work=$(mktemp -d /tmp/vs-collection-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# ansible-test keeps its environments under the home directory.
export HOME=$work/home ANSIBLE_NOCOLOR=1 ANSIBLE_LOCAL_TEMP=$work/ansible-local
mkdir -p "$HOME"

(cd "$source/contrib/ansible" && ansible-galaxy collection build --output-path "$work/dist") > "$work/build.log" 2>&1 ||
    fail "build: $(cat "$work/build.log")"
version=$(sed -n 's/^version: *//p' "$source/contrib/ansible/galaxy.yml")
archive=$work/dist/vestrel-admin-$version.tar.gz
[ -f "$archive" ] || fail "no archive: $(ls "$work/dist" 2>&1)"
listing=$(tar -tzf "$archive" 2>&1)
for member in MANIFEST.json FILES.json README.md meta/runtime.yml plugins/module_utils/vsreg.py \
    plugins/module_utils/vestrelctl.py plugins/modules/vestrel_regedit.py plugins/modules/vestrel_reg_stat.py \
    plugins/modules/vestrel_regmerge.py plugins/modules/vestrel_settings.py plugins/modules/vestrel_mapping.py \
    plugins/modules/vestrel_custom_tag.py plugins/modules/vestrel_datasource.py plugins/modules/vestrel_service.py; do
    grep -qx "$member" <<<"$listing" || fail "the archive lacks $member"
done
tar -xzOf "$archive" MANIFEST.json | grep -q '"GPL-3.0-or-later"' || fail "the archive's licence is not GPL-3.0-or-later"

ansible-galaxy collection install "$archive" -p "$work/installed" > "$work/install.log" 2>&1 ||
    fail "install: $(cat "$work/install.log")"
# The README's way: straight from the source tree.
(cd "$source" && ansible-galaxy collection install contrib/ansible -p "$work/from-tree") > "$work/install.log" 2>&1 ||
    fail "install from the tree: $(cat "$work/install.log")"
for module in vestrel_regedit vestrel_reg_stat vestrel_regmerge vestrel_settings vestrel_mapping \
    vestrel_custom_tag vestrel_datasource vestrel_service; do
    [ -f "$work/from-tree/ansible_collections/vestrel/admin/plugins/modules/$module.py" ] ||
        fail "the install from the tree lacks $module"
done
export ANSIBLE_COLLECTIONS_PATH=$work/installed
ansible-galaxy collection list vestrel.admin 2>&1 | grep -q "vestrel\.admin *${version//./\\.}" ||
    fail "not listed: $(ansible-galaxy collection list 2>&1 | tail -5)"
for module in vestrel_regedit vestrel_reg_stat vestrel_regmerge; do
    ansible-doc "vestrel.admin.$module" > "$work/doc.txt" 2>&1 || fail "ansible-doc $module: $(cat "$work/doc.txt")"
    grep -q "REG_SZ" "$work/doc.txt" || fail "ansible-doc $module does not say that numbers are stored as REG_SZ"
done

# The installed modules work (module_utils found through the installed path).
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config
run_module() {
    ansible localhost -i localhost, -c local -e ansible_python_interpreter=/usr/bin/python3 -m "vestrel.admin.$1" -a "$2" 2>&1
}
out=$(run_module vestrel_regedit "path=HKLM\\SOFTWARE\\Collection name=MaxRequests data=200 vsreg=$vsreg") ||
    fail "regedit from the installed collection: $out"
out=$(run_module vestrel_reg_stat "path=HKLM\\SOFTWARE\\Collection property=MaxRequests vsreg=$vsreg") ||
    fail "reg_stat from the installed collection: $out"
grep -q '"value": "200"' <<<"$out" || fail "reg_stat did not read the value back: $out"

# ansible-test wants the collection at ansible_collections/NAMESPACE/NAME.
tree=$work/tree/ansible_collections/vestrel/admin
mkdir -p "$(dirname "$tree")"
cp -r "$source/contrib/ansible" "$tree"
python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
offline="action-plugin-docs changelog compile empty-init future-import-boilerplate ignores line-endings
    metaclass-boilerplate no-assert no-basestring no-dict-iteritems no-dict-iterkeys no-dict-itervalues
    no-get-exception no-illegal-filenames no-main-display no-smart-quotes no-unicode-literals pslint
    replace-urlopen shebang shellcheck symlinks use-argspec-type-path use-compat-six"
available=$(cd "$tree" && ansible-test sanity --list-tests 2>/dev/null)
for test in $offline; do
    grep -qx "$test" <<<"$available" || { fail "ansible-test has no sanity test $test"; continue; }
    (cd "$tree" && ansible-test sanity --python "$python" --test "$test") > "$work/sanity.log" 2>&1 ||
        fail "ansible-test sanity --test $test: $(grep -v '^WARNING' "$work/sanity.log" | tail -20)"
done
echo "not run (they install from the Python package index):" $(grep -vxF -f <(tr -s ' \n' '\n\n' <<<"$offline") <<<"$available")

echo "collection: $failures failures"
[ "$failures" = 0 ]
