#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The mappings' commands of vestrelctl through real processes, on a temporary
# store and on a second machine through the stand-in ssh.
# Usage: mapping.sh VESTRELCTL VSREG STANDIN_SSH
set -u
ctl=$1 vsreg=$2 standin=$3
work=$(mktemp -d /tmp/vestrelctl-mapping-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/config VESTREL_SYSTEM_DIR=$work/system
mkdir -p "$VESTREL_SYSTEM_DIR" "$work/machines/far" "$work/site" "$work/pub"
touch "$work/plain-file"
export VESTREL_TEST_MACHINES=$work/machines VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg
root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'
site=$work/site pub=$work/pub
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
json() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1], {"d": d}))' "$1"; }
# The section Templates of machine $1 ("" or \\far\) as name=data lines in
# the order of their names (vsreg's); "<no section>" when it is missing. The
# order of the list is what mapping list shows.
section() {
    "$vsreg" query "$1$root\\Templates" >"$work/q" 2>/dev/null || { echo "<no section>"; return; }
    awk -F'    ' 'NF>=4 && $3=="REG_SZ" {print $2 "=" $4}' "$work/q" | LC_ALL=C sort
}
sets() { "$vsreg" history "$1$root" /s 2>/dev/null | awk '{print $2}' | sort -u | wc -l; }
lines() { printf '%s\n' "$@"; }

# --- reading creates nothing: show and list of a fresh store.
[ "$("$ctl" --json show mappings | json 'd["values"]')" = "{'mappings': []}" ] || fail "show mappings of a fresh store"
[ -z "$("$ctl" mapping list)" ] || fail "mapping list of a fresh store prints something"
[ "$(section "")" = "<no section>" ] || fail "show or list created Templates"

for machine in "" "far"; do
    remote=() prefix="" tag="[${machine:-here}]"
    [ -n "$machine" ] && remote=(-r "$machine") prefix="\\\\$machine\\"
    c() { "$ctl" "${remote[@]}" "$@"; }

    # --- add: the logical path normalised, the directory trimmed; one change set.
    before=$(sets "$prefix")
    out=$(c --json mapping add ' docs ' "  $site ") || fail "$tag add: status $?"
    [ "$(printf '%s' "$out" | json '(d["changed"], d["before"]["mappings"], d["after"]["mappings"])')" = \
      "(True, [], [{'logicalPath': '/docs/', 'directory': '$site'}])" ] || fail "$tag add answer: $out"
    [ "$(section "$prefix")" = "/docs/=$site" ] || fail "$tag add stored: $(section "$prefix")"
    [ "$(sets "$prefix")" = $((before + 1)) ] || fail "$tag add is not one change set"
    c mapping add shop "$pub" >/dev/null || fail "$tag add shop: $?"
    [ "$(c mapping list)" = "$(lines "/docs/	$site" "/shop/	$pub")" ] || fail "$tag list: $(c mapping list)"

    # --- the refusals: status 1, the message on standard error, nothing written.
    # status | message | command...
    while IFS='|' read -r want message args; do
        eval "set -- $args"
        snapshot=$(section "$prefix")
        out=$(c --json mapping "$@" 2>"$work/err"); rc=$?
        [ "$rc" = "$want" ] || fail "$tag mapping $args: status $rc, expected $want"
        [ "$(head -n1 "$work/err")" = "vestrelctl: $message" ] || fail "$tag mapping $args: $(cat "$work/err")"
        [ "$(printf '%s' "$out" | json 'd["error"]["message"]')" = "$message" ] || fail "$tag mapping $args: $out"
        [ "$(section "$prefix")" = "$snapshot" ] || fail "$tag mapping $args wrote"
    done <<CASES
1|A mapping for the logical path /DOCS/ already exists; replace it instead.|add DOCS '$site'
1|A mapping for the logical path /shop/ already exists; replace it instead.|add /shop '$site'
1|No mapping has the logical path /nothing/.|replace nothing '$site'
1|No mapping has the logical path /nothing/.|delete /nothing/
1|The logical path is empty.|add '  ' '$site'
2|mapping add takes LOGICAL DIRECTORY|add docs
2|mapping delete takes LOGICAL|delete
2|mapping list takes no arguments nor options|list --dry-run
2|unknown mapping command "move" (list, add, replace, delete)|move a b
CASES

    # --- the directory check: on this machine only, as the page does it.
    # directory | status here
    while IFS='|' read -r directory want; do
        [ -n "$machine" ] && want=0
        c mapping add new "$directory" >/dev/null 2>"$work/err"; rc=$?
        [ "$rc" = "$want" ] || fail "$tag add new '$directory': status $rc, expected $want"
        if [ "$want" = 1 ]; then
            grep -qx 'vestrelctl: The path you have specified is not a valid directory name.' "$work/err" ||
                fail "$tag add new '$directory': $(cat "$work/err")"
        else
            c mapping delete new >/dev/null || fail "$tag delete new: $?"
        fi
    done <<CASES
$work/missing|1
$work/plain-file|1
|1
$site|0
CASES

    # --- replace: the mapping the path names, in its place; delete.
    c mapping replace DOCS "$pub" >/dev/null || fail "$tag replace: $?"
    [ "$(section "$prefix")" = "$(lines "/DOCS/=$pub" "/shop/=$pub")" ] || fail "$tag replace stored: $(section "$prefix")"
    out=$(c --json mapping replace /DOCS/ "$pub") || fail "$tag replace with the same: $?"
    [ "$(printf '%s' "$out" | json 'd["changed"]')" = False ] || fail "$tag the same replace changed: $out"
    out=$(c --json mapping delete docs --dry-run) || fail "$tag dry run: $?"
    [ "$(printf '%s' "$out" | json 'd["after"]["mappings"]')" = "[{'logicalPath': '/shop/', 'directory': '$pub'}]" ] ||
        fail "$tag dry run answer: $out"
    [ "$(section "$prefix")" = "$(lines "/DOCS/=$pub" "/shop/=$pub")" ] || fail "$tag the dry run wrote"

    # --- set mappings: the whole list, as JSON and as the list's lines.
    printf '{"mappings": [{"logicalPath": "/shop/", "directory": "%s"}, {"logicalPath": "img", "directory": " %s"}]}' \
        "$pub" "$site" > "$work/input.json"
    c set mappings --input "$work/input.json" >/dev/null || fail "$tag set --input: $?"
    [ "$(c mapping list)" = "$(lines "/shop/	$pub" "/img/	$site")" ] || fail "$tag set --input stored: $(c mapping list)"
    c set mappings "mappings=/a/	$site
/b/	$pub" >/dev/null || fail "$tag set as lines: $?"
    [ "$(section "$prefix")" = "$(lines "/a/=$site" "/b/=$pub")" ] || fail "$tag set as lines stored: $(section "$prefix")"
    c set mappings "mappings=/a/	$site
/a/	$pub" >/dev/null 2>"$work/err"; rc=$?
    [ "$rc" = 1 ] && grep -qx 'vestrelctl: The logical path /a/ is given more than once.' "$work/err" ||
        fail "$tag set with a path twice: $rc $(cat "$work/err")"
    c set mappings 'mappings=[{"logicalPath": "/x/"}]' >/dev/null 2>&1; rc=$?
    [ "$rc" = 2 ] || fail "$tag set with a mapping without directory: status $rc"

    # --- deleting the last mapping removes the section.
    c mapping delete /a/ >/dev/null && c mapping delete B >/dev/null || fail "$tag delete all: $?"
    [ "$(section "$prefix")" = "<no section>" ] || fail "$tag the section stayed: $(section "$prefix")"
done

# --- a mapping the page's list cannot show stays in its place.
"$vsreg" add "$root\\Templates" /v "/first/" /d /srv/first /f >/dev/null
"$vsreg" add "$root\\Templates" /v "/a	b/" /d /srv/ab /f >/dev/null
"$ctl" mapping add docs "$site" >/dev/null || fail "add beside a held mapping: $?"
[ "$("$ctl" mapping list)" = "$(lines "/first/	/srv/first" "/docs/	$site")" ] || fail "list with a held mapping"
[ "$(section "")" = "$(lines "/a	b/=/srv/ab" "/docs/=$site" "/first/=/srv/first")" ] ||
    fail "the held mapping moved: $(section "")"

# --- a change made with vsreg between show --json and set --base: status 3.
base=$("$ctl" --json show mappings | json 'd["base"]')
"$vsreg" add "$root\\Templates" /v "/docs/" /d "$pub" /f >/dev/null || fail "vsreg add"
out=$("$ctl" --json set mappings "mappings=/docs/	$site" --base "$base" 2>"$work/err"); rc=$?
[ "$rc" = 3 ] || fail "conflict of set: status $rc"
grep -q 'vsreg' "$work/err" || fail "conflict detail: $(cat "$work/err")"
[ "$(printf '%s' "$out" | json 'd["error"]["status"]')" = 3 ] || fail "conflict object: $out"
"$ctl" mapping add other "$site" --base "$base" >/dev/null 2>&1; rc=$?
[ "$rc" = 3 ] || fail "conflict of add: status $rc"
[ "$(section "")" = "$(lines "/a	b/=/srv/ab" "/docs/=$pub" "/first/=/srv/first")" ] || fail "a conflict wrote: $(section "")"
out=$("$ctl" --json mapping add other "$site" --base "$base" --keep-theirs 2>"$work/err") || fail "add --keep-theirs: $?"
[ "$(printf '%s' "$out" | json '(d["changed"], [c["name"] for c in d["changedElsewhere"]])')" = "(False, ['/docs/'])" ] ||
    fail "add --keep-theirs answer: $out"
[ "$(section "")" = "$(lines "/a	b/=/srv/ab" "/docs/=$pub" "/first/=/srv/first")" ] || fail "keep-theirs wrote: $(section "")"
"$ctl" mapping add other "$site" --base "$base" --force >/dev/null 2>&1 || fail "add --force: $?"
[ "$(section "")" = "$(lines "/a	b/=/srv/ab" "/docs/=$site" "/first/=/srv/first" "/other/=$site")" ] ||
    fail "add --force did not write the list the base saw with the mapping added: $(section "")"

[ "$failures" = 0 ] && echo "all vestrelctl mapping cases passed"
exit $((failures > 0))
