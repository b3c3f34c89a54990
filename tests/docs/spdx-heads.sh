#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file names its licence in its first three lines:
#   spdx-heads.sh SOURCE
set -euo pipefail
cd "$1"
missing=$(find . \( -path './build*' -o -path './.git' -o -path './obj-*' -o -path './debian/tmp' \
    -o -path './demo-machine' -o -name __pycache__ \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name '*.cmake' -o -name CMakeLists.txt \
    -o -name '*.ui' -o -name '*.yml' \) -print |
  while read -r file; do head -n 3 "$file" | grep -q 'SPDX-License-Identifier: ' || echo "$file"; done | sort)
[ -z "$missing" ] || { echo "FAIL: no SPDX line in:"; echo "$missing"; exit 1; }
echo "ok: every source file names its licence"
