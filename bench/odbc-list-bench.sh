#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Listing the system data sources of an odbc.ini with COUNT sections (default
# 1,000): `vsreg query 'HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources'` beside
# unixODBC's `odbcinst -q -s` on the same file, in the same run, alternating,
# ROUNDS runs of each (default 50). Prints the median of each and their ratio.
# The names are short: odbcinst lists only as many names as fit its buffer
# (about 9,600 bytes), vsreg lists every one.
#
# usage: bench/odbc-list-bench.sh BUILD_DIR [COUNT] [ROUNDS]
set -euo pipefail
build=$(realpath "$1")
count=${2:-1000}
rounds=${3:-50}
vsreg="$build/tools/vsreg/vsreg"
work=$(mktemp -d /tmp/vs-odbc-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc" "$work/system" "$work/home"
export ODBCSYSINI=$work/etc ODBCINI=$work/home/.odbc.ini HOME=$work/home
export VESTREL_REGISTRY_DIR=$work/registry XDG_CONFIG_HOME=$work/home/.config VESTREL_SYSTEM_DIR=$work/system
printf '[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n' > "$work/etc/odbcinst.ini"
for i in $(seq "$count"); do
    printf '[DSN%d]\nDriver=SQLite3\nDescription=Data source number %d\nDatabase=/srv/db/%d.db\nTimeout=30\n\n' \
        "$i" "$i" "$i"
done > "$work/etc/odbc.ini"

# Both must list every section.
[ "$(odbcinst -q -s | wc -l)" = "$count" ]
[ "$("$vsreg" query 'HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources' | grep -c REG_SZ)" = "$count" ]

python3 - "$vsreg" "$rounds" "$count" <<'PY'
import statistics, subprocess, sys, time
vsreg, rounds, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
commands = {
    "odbcinst -q -s": ["odbcinst", "-q", "-s"],
    "vsreg query": [vsreg, "query", r"HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources"],
}
times = {name: [] for name in commands}
for _ in range(rounds):
    for name, argv in commands.items():
        start = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        times[name].append(time.perf_counter() - start)
median = {name: statistics.median(values) * 1000 for name, values in times.items()}
for name, ms in median.items():
    print(f"{name:16} {ms:8.2f} ms (median of {rounds}, {count} data sources)")
print(f"ratio vsreg / odbcinst: {median['vsreg query'] / median['odbcinst -q -s']:.2f}")
PY
