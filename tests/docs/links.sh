#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README and the pages of docs/ as a reader follows them:
#   links.sh SOURCE
# Every link to a file of the tree ("](path)" or "](path#part)", relative to
# the page) names a file that exists, and every page of docs/ is linked from
# the README.
set -euo pipefail
cd "$1"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pages=(README.md docs/*.md platform/ui/README.md)
for page in "${pages[@]}"; do
  dir=$(dirname "$page")
  while IFS= read -r target; do
    case $target in *://* | mailto:* | '#'*) continue ;; esac
    [ -e "$dir/${target%%#*}" ] || fail "$page links to $target, which does not exist"
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
done
for page in docs/*.md; do
  grep -qF "]($page)" README.md || fail "the README does not link $page"
done
[ "$failures" = 0 ] || exit 1
echo "ok: every link of ${#pages[@]} pages resolves, and the README links every page of docs/"
