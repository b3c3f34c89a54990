#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every command, subcommand and page that `vestrelctl --help` lists is in the
# man page's synopsis and is offered by the bash completion; every command's
# --help answers, with --json as one JSON object.
# Usage: listed.sh VESTRELCTL MANPAGE COMPLETION
set -u
ctl=$1 man=$2 completion=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The candidates the completion offers after the words given.
offered() {
    bash -c 'source "$1"; shift; COMP_WORDS=(vestrelctl "$@" ""); COMP_CWORD=$(($# + 1)); _vestrelctl; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$completion" "$@"
}
expect_offered() {  # WORD AFTER...
    local word=$1; shift
    offered "$@" | grep -qxF -- "$word" || fail "completion after 'vestrelctl $*' does not offer $word"
}

help=$("$ctl" --help) || fail "vestrelctl --help: $?"
# The command lines: "  NAME SYNOPSIS", continued on lines that start with "    |".
synopses=$(printf '%s\n' "$help" | sed -n '/^Commands:/,/^Pages:/p' |
    awk '/^  [a-z]/ { if (line) print line; line = substr($0, 3); next } /^    \|/ { line = line " " substr($0, 5) } END { print line }')
pages=$(printf '%s\n' "$help" | sed -n 's/^Pages://p')
[ -n "$synopses" ] && [ -n "$pages" ] || fail "no commands or pages in vestrelctl --help"
synopsis_section=$(sed -n '/^# SYNOPSIS/,/^# DESCRIPTION/p' "$man")

while read -r command rest; do
    expect_offered "$command"
    printf '%s\n' "$synopsis_section" | grep -qF "**vestrelctl $command" ||
        printf '%s\n' "$synopsis_section" | grep -qF "**vestrelctl** **$command" ||
        fail "the man page's synopsis lacks $command"
    "$ctl" "$command" --help | grep -q "^usage: vestrelctl .*$command" || fail "$command --help"
    out=$("$ctl" --json "$command" --help) || fail "--json $command --help: $?"
    printf '%s' "$out" | python3 -c 'import json,sys; d=json.load(sys.stdin); assert "usage: vestrelctl" in d["help"]' 2>/dev/null ||
        fail "--json $command --help is no JSON object with the help: $out"
    # The subcommands: the first word of each alternative, when it is one;
    # a second word names the subcommand's own words (a|b for either).
    while read -r first second _; do
        [[ $first =~ ^[a-z][a-z-]*$ ]] || continue
        expect_offered "$first" "$command"
        if [[ $second =~ ^[a-z][a-z|-]*$ ]]; then
            for word in ${second//|/ }; do expect_offered "$word" "$command" "$first"; done
        fi
    done < <(printf '%s\n' "$rest" | sed 's/ | /\n/g')
done <<<"$synopses"
for page in $pages; do
    expect_offered "$page" show
    expect_offered "$page" set
done
for option in --help --version --json -r; do
    expect_offered "$option"
    printf '%s\n' "$help" | grep -q -- "^  $option" || fail "vestrelctl --help does not list $option"
done
for words in --help --version; do
    out=$("$ctl" --json $words) || fail "--json $words: $?"
    printf '%s' "$out" | python3 -c 'import json,sys; json.load(sys.stdin)' 2>/dev/null || fail "--json $words: no JSON object: $out"
done

[ "$failures" = 0 ] && echo "every command, subcommand and page is listed and completed"
exit $((failures > 0))
