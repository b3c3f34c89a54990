#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vestrelctl tag and show tags against a temporary machine's real store with
# the demo's tag library, locally and on another machine through the
# stand-in ssh: the dialog's checks and messages, add, set with a rename,
# delete, validate writing nothing, a tag changed elsewhere (3 with the
# detail, --force, --keep-theirs), the library check left out for another
# machine, usage.
# Usage: tag.sh VESTRELCTL VSREG STANDIN_SSH HELLO_LIBRARY OTHER_LIBRARY
set -u
vestrelctl=$1 vsreg=$2 standin=$3 hello=$4 other=$5
work=$(mktemp -d /tmp/vestrelctl-tag-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$mode]: $*"; failures=$((failures + 1)); }
tags='Software\Pellory\Vestrel\CurrentVersion\CustomTags'

# ctl ARGS: vestrelctl on the machine of this round; status in $status,
# standard output in $out, standard error in $err.
ctl() {
    "$vestrelctl" "${remote[@]}" "$@" >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out") err=$(cat "$work/err")
}
# reg ARGS: vsreg on the machine of this round, KEY relative to CustomTags.
reg() { local key=$1; shift; "$vsreg" "$1" "$prefix\\$tags${key:+\\$key}" "${@:2}"; }
stored() {  # TAG VALUE: the value's data, or <missing>
    reg "$1" query /v "$2" /json 2>/dev/null | /usr/bin/python3 -c '
import json, sys
try: print(json.load(sys.stdin)[0]["values"][0]["data"], end="")
except Exception: print("<missing>", end="")'
}
subkeys() { reg "" query /json 2>/dev/null | /usr/bin/python3 -c 'import json,sys; print(" ".join(json.load(sys.stdin)[0].get("subkeys", [])))'; }
# js EXPR: the Python expression over the JSON answer j.
js() { /usr/bin/python3 -c "import json,sys; j=json.loads(sys.argv[1]); print($1)" "$out"; }
expect() {  # WHAT STATUS [MESSAGE]: the last command's status and error message
    [ "$status" = "$2" ] || fail "$1: status $status, expected $2 ($err)"
    if [ $# -ge 3 ]; then
        local message
        message=$(js 'j["error"]["message"]' 2>/dev/null)
        [ "$message" = "$3" ] || fail "$1: message '$message', expected '$3'"
        case "$err" in "vestrelctl: $3"*) ;; *) fail "$1: standard error '$err'" ;; esac
    fi
}

prefix_msg='The name of your custom tag must begin with the prefix VSX_ (e.g. VSX_MYTAG) '
missing_msg='The Library DLL you have specified does not exist.'

for mode in local remote; do
    if [ "$mode" = local ]; then
        export VESTREL_REGISTRY_DIR=$work/local/registry XDG_CONFIG_HOME=$work/local/config
        remote=() prefix=HKLM
    else
        export VESTREL_REGISTRY_DIR=$work/near/registry XDG_CONFIG_HOME=$work/near/config
        mkdir -p "$work/machines/far"
        export VESTREL_TEST_MACHINES=$work/machines VESTREL_SSH=$standin VESTREL_TEST_VSREG=$vsreg
        remote=(-r far) prefix='\\far\HKLM'
    fi
    export VESTREL_SYSTEM_DIR=$work/$mode/system
    mkdir -p "$VESTREL_SYSTEM_DIR"

    # --- without the CustomTags key: listed as none, with the page's words;
    # adding fails as the page's does.
    ctl --json tag list
    expect "list without CustomTags" 0
    [ "$(js 'j["tags"]')" = "[]" ] || fail "list without CustomTags: $out"
    case "$err" in *"Error number 2 was encountered while attempting to access the Registry. The list of custom tags is not complete."*) ;;
        *) fail "list without CustomTags: standard error '$err'" ;; esac
    ctl --json tag add VSX_HELLO --library "$hello"
    expect "add without CustomTags" 4 "Error number 2 was encountered while attempting to access the Registry. The new tag name was not saved."
    reg "" add /f >/dev/null

    # --- add with the dialog's checks, in the page's stored form.
    ctl --json tag add VSX_HELLO --library " $hello " --description $'Says\nhello' --cache 0
    expect "add" 0
    [ "$(js 'j["changed"], j["before"], j["after"]["name"]')" = "True None VSX_HELLO" ] || fail "add answer: $out"
    [ "$(stored VSX_HELLO LibraryPath)" = "$hello" ] || fail "add: library $(stored VSX_HELLO LibraryPath)"
    [ "$(stored VSX_HELLO Description)" = $'Says\r\nhello' ] || fail "add: description $(stored VSX_HELLO Description | od -c)"
    [ "$(stored VSX_HELLO ProcedureName)" = ProcessTagRequest ] || fail "add: procedure"
    [ "$(stored VSX_HELLO CacheLibrary)" = 0 ] || fail "add: cache"
    # One change set: the key and its four values.
    [ "$("$vsreg" history "$prefix\\$tags\\VSX_HELLO" | awk 'NF > 5 {print $2}' | sort -u | wc -l)" = 1 ] || fail "add: not one change set"
    if [ "$mode" = local ]; then
        "$vsreg" history "$prefix\\$tags\\VSX_HELLO" | grep -q ' vestrelctl ' || fail "add: the journal names no vestrelctl change"
    fi
    ctl --json tag add VSX_HELLO --library "$hello"
    expect "add a duplicate" 1 "The custom tag VSX_HELLO already exists. Please choose a different tag name."
    ctl --json tag add vsx_small --library "$hello"
    expect "add in small letters" 1 "$prefix_msg"
    ctl --json tag add VSX_DRY --library "$hello" --dry-run
    expect "add --dry-run" 0
    [ "$(js 'j["dryRun"], j["after"]["name"]')" = "True VSX_DRY" ] || fail "add --dry-run answer: $out"
    [ "$(subkeys)" = VSX_HELLO ] || fail "add --dry-run wrote: $(subkeys)"

    # --- the library: checked here, left out for another machine as the
    # page does.
    ctl --json tag add VSX_FAR --library /srv/nowhere/libtag.so
    ctl --json tag validate VSX_WRONG --library "$other"
    if [ "$mode" = local ]; then
        expect "validate a library without the procedure" 1 "The procedure you specified was not found in the library $other.

Note: In order to export a procedure from a library you need to add an EXPORTS entry for it in the library module definition file (.DEF)."
        [ "$(js 'j["error"]["field"]')" = procedureName ] || fail "validate: field $out"
        ctl --json tag add VSX_FAR --library /srv/nowhere/libtag.so
        expect "add with a missing library" 1 "$missing_msg"
    else
        expect "validate for another machine" 0
        [ "$(js 'j["libraryChecked"]')" = False ] || fail "validate for another machine: $out"
        [ "$(stored VSX_FAR LibraryPath)" = /srv/nowhere/libtag.so ] || fail "add for another machine: not stored"
        reg VSX_FAR delete /f >/dev/null
    fi
    ctl --json tag validate VSX_NEXT --library "$hello" --description "A tag"
    expect "validate" 0
    [ "$(js 'j["valid"], j["as"]')" = "True add" ] || fail "validate answer: $out"
    ctl --json tag validate VSX_HELLO --description "$(printf 'x%.0s' $(seq 4095))"
    expect "validate a description too long" 1 "The description is too long: at most 4094 bytes can be stored, each line break counting as two."
    [ "$(subkeys)" = VSX_HELLO ] || fail "validate wrote: $(subkeys)"

    # --- list and show as the page lists them.
    ctl tag add VSX_abc --library "$hello"
    expect "add in mixed letters" 0
    ctl tag list
    [ "$out" = $'VSX_ABC\nVSX_HELLO' ] || fail "list: $out"
    ctl --json show tags
    expect "show tags" 0
    [ "$(js 'j["page"], [t["name"] for t in j["values"]["tags"]], j["values"]["tags"][1]["cacheLibrary"]')" = "tags ['VSX_ABC', 'VSX_HELLO'] 0" ] \
        || fail "show tags: $out"

    # --- set: values, nothing to change, a rename.
    ctl --json tag set vsx_hello --description "New words" --cache 1
    expect "set" 0
    [ "$(js 'j["changed"], j["before"]["description"], j["after"]["description"]')" = $'True Says\r\nhello New words' ] || fail "set answer: $out"
    [ "$(stored VSX_HELLO CacheLibrary)" = 1 ] || fail "set: cache"
    ctl --json tag set VSX_HELLO --description "New words"
    expect "set unchanged" 0
    [ "$(js 'j["changed"]')" = False ] || fail "set unchanged: $out"
    ctl --json tag set VSX_HELLO --name VSX_ABC
    expect "rename onto another" 1 "The custom tag VSX_ABC already exists. Please choose a different tag name."
    ctl --json tag set VSX_HELLO --name VSX_HI
    expect "rename" 0
    [ "$(subkeys)" = "VSX_ABC VSX_HI" ] || fail "rename: $(subkeys)"
    [ "$(stored VSX_HI Description)" = "New words" ] || fail "rename: values not moved"
    ctl --json tag set VSX_GONE --description x
    expect "set a missing tag" 1 "There is no custom tag VSX_GONE."

    # --- a tag changed elsewhere after the base was read.
    ctl --json show tags
    base=$(js 'j["base"]')
    reg VSX_HI add /v Description /d "by vsreg" /f >/dev/null
    ctl --json tag set VSX_HI --description mine --base "$base"
    expect "set after a change elsewhere" 3
    case "$(js 'j["error"]["detail"]')" in *Description*"by vsreg"*vsreg*) ;; *) fail "conflict detail: $out" ;; esac
    [ "$(stored VSX_HI Description)" = "by vsreg" ] || fail "a conflict wrote"
    ctl --json tag set VSX_HI --description mine --base "$base" --keep-theirs
    expect "set --keep-theirs" 0
    [ "$(js 'j["changed"]')" = False ] || fail "--keep-theirs changed: $out"
    [ "$(stored VSX_HI Description)" = "by vsreg" ] || fail "--keep-theirs overwrote"
    reg VSX_HI add /v ProcedureName /d TheirProcedure /f >/dev/null
    ctl --json tag set VSX_HI --cache 0 --base "$base" --keep-theirs
    expect "set --keep-theirs of another value" 0
    [ "$(stored VSX_HI CacheLibrary):$(stored VSX_HI ProcedureName):$(stored VSX_HI Description)" = "0:TheirProcedure:by vsreg" ] \
        || fail "--keep-theirs: $(stored VSX_HI CacheLibrary):$(stored VSX_HI ProcedureName):$(stored VSX_HI Description)"
    ctl --json tag set VSX_HI --description mine --procedure ProcessTagRequest --base "$base" --force
    expect "set --force" 0
    [ "$(stored VSX_HI Description):$(stored VSX_HI ProcedureName)" = "mine:ProcessTagRequest" ] || fail "--force did not write"

    # --- delete, checked against the base too.
    ctl --json show tags
    base=$(js 'j["base"]')
    reg VSX_HI add /v LibraryPath /d /elsewhere.so /f >/dev/null
    ctl --json tag delete VSX_HI --base "$base"
    expect "delete after a change elsewhere" 3
    [ "$(subkeys)" = "VSX_ABC VSX_HI" ] || fail "a refused delete deleted"
    ctl --json tag delete VSX_HI --base "$base" --force
    expect "delete --force" 0
    ctl --json tag delete VSX_ABC --dry-run
    [ "$(js 'j["dryRun"], j["after"]')" = "True None" ] || fail "delete --dry-run: $out"
    ctl --json tag delete vsx_abc
    expect "delete" 0
    [ "$(js 'j["changed"], j["before"]["name"]')" = "True VSX_ABC" ] || fail "delete answer: $out"
    [ "$(subkeys)" = "" ] || fail "delete: $(subkeys)"
    ctl --json tag delete VSX_ABC
    expect "delete a missing tag" 0
    [ "$(js 'j["changed"]')" = False ] || fail "delete a missing tag: $out"

    # --- usage.
    for args in "tag" "tag add" "tag frob" "tag add VSX_X --cache 2" "tag add VSX_X --bogus" "tag add VSX_X --name VSX_Y" \
                "tag set VSX_X --force --keep-theirs" "tag validate VSX_X --dry-run" "tag list extra" "set tags tags=[]"; do
        ctl $args
        expect "usage: $args" 2
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all tag commands behaved"
