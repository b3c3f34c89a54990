#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# unixODBC's odbcinst (which rewrites odbc.ini in place and takes no lock)
# adds ROUNDS data sources while vsreg keeps writing the same file through
# its ODBC subtree. A vsreg write that read the file before odbcinst wrote it
# must not rename its stale text over odbcinst's data source, nor write one
# made from a file odbcinst had truncated and not yet written. Lock-free
# writers leave a window no check can close: odbcinst may read before vsreg
# renames and write its stale text after, so vsreg's own writes can be lost
# (counted, not judged), and at most MAX_LOST of odbcinst's rounds.
# Usage: odbcinst-race.sh VSREG [ROUNDS] [MAX_LOST]
set -u
vsreg=$1 rounds=${2:-1000} max_lost=${3:-10}
work=$(mktemp -d /tmp/vs-odbcinst-race-XXXXXX)
writer=
cleanup() {
    [ -n "$writer" ] && kill "$writer" 2>/dev/null && wait "$writer" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
[ -n "${KEEP:-}" ] && trap - EXIT && echo "$work"
mkdir -p "$work/etc" "$work/system" "$work/home"
export ODBCSYSINI=$work/etc ODBCINI=$work/home/.odbc.ini HOME=$work/home
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/home/.config VESTREL_SYSTEM_DIR=$work/system
unset ODBCINSTINI ODBCSEARCH
printf '[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n' > "$work/etc/odbcinst.ini"
printf '[Ours]\nDriver=SQLite3\n' > "$work/etc/odbc.ini"

# vsreg's writer: one new entry of [Ours] per call until it is stopped; the
# number of the last write that reported success is kept in $work/ours.
(
    i=0
    while :; do
        i=$((i + 1))
        if "$vsreg" add 'HKLM\Software\ODBC\ODBC.INI\Ours' /v "K$i" /d "$i" /f 2>>"$work/ours.err"; then
            echo "$i" >> "$work/ours"
        fi
    done
) &
writer=$!

failed=0
for i in $(seq "$rounds"); do
    printf '[Theirs%d]\nDriver=SQLite3\nDatabase=/tmp/t%d.db\n' "$i" "$i" | odbcinst -i -s -l -r >/dev/null 2>&1 ||
        failed=$((failed + 1))
done
kill "$writer"
wait "$writer" 2>/dev/null
writer=

ini=$work/etc/odbc.ini
theirs_lost=0
for i in $(seq "$rounds"); do
    grep -qx "\[Theirs$i\]" "$ini" || theirs_lost=$((theirs_lost + 1))
done
ours_done=$(wc -l < "$work/ours" 2>/dev/null || echo 0)
ours_lost=0
while read -r i; do
    grep -q "^K$i *= *$i\$" "$ini" || ours_lost=$((ours_lost + 1))
done < <(cat "$work/ours" 2>/dev/null)
busy=$(grep -c 'error 170' "$work/ours.err" 2>/dev/null || true)
driver_kept=no
sed -n '/^\[Ours\]/,/^\[/p' "$ini" | grep -qx 'Driver=SQLite3' && driver_kept=yes
echo "odbcinst: $theirs_lost of $rounds rounds lost ($failed failed); vsreg: $ours_lost of $ours_done writes lost," \
    "${busy:-0} refused as busy; [Ours] kept its Driver entry: $driver_kept"
[ "$failed" = 0 ] && [ "$theirs_lost" -le "$max_lost" ] && [ "$ours_done" -gt 0 ] && [ "$driver_kept" = yes ]
