#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One licence throughout: LICENSE holds the GPL version 3, every place that
# names the project's licence names GPL-3.0-or-later, and every source file
# names its licence in its first three lines:
#   licence.sh SOURCE
set -euo pipefail
cd "$1"
fail() { echo "FAIL: $*"; exit 1; }
head -n 2 LICENSE | grep -q 'GNU GENERAL PUBLIC LICENSE' && head -n 2 LICENSE | grep -q 'Version 3, 29 June 2007' ||
  fail "LICENSE is not the GPL version 3"
# Where the licence is named: file, then the line that names it.
while IFS='|' read -r file line; do
  grep -qxF -- "$line" "$file" || fail "$file lacks the line '$line'"
done <<'EOF2'
debian/copyright|License: GPL-3.0-or-later
debian/copyright|Copyright: 2026 the Vestrel Administrator contributors
app/vestrel-admin.metainfo.xml.in|  <project_license>GPL-3.0-or-later</project_license>
contrib/ansible/galaxy.yml|  - GPL-3.0-or-later
EOF2
awk '/^Files: \*$/ { on = 1; next } on && /^License:/ { print; exit }' debian/copyright | grep -qx 'License: GPL-3.0-or-later' ||
  fail "debian/copyright: the files are not under GPL-3.0-or-later"
missing=$(find . \( -path './build*' -o -path './.git' -o -path './obj-*' -o -path './debian/tmp' \
    -o -path './demo-machine' -o -name __pycache__ \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name '*.cmake' -o -name CMakeLists.txt \
    -o -name '*.ui' -o -name '*.yml' \) -print |
  while read -r file; do head -n 3 "$file" | grep -q 'SPDX-License-Identifier: ' || echo "$file"; done | sort)
[ -z "$missing" ] || fail "no SPDX line in: $missing"
echo "ok: one licence"
