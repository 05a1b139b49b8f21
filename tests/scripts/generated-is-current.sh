#!/usr/bin/env bash
# A content tool whose output is kept in the repository must still write exactly
# what is there: otherwise a change to the tool silently never reaches the game.
# Usage: generated-is-current.sh TOOL CONTENT_DIR
set -euo pipefail
tool=$1
content=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$tool" --out "$tmp" >/dev/null
stale=0
while IFS= read -r -d '' f; do
  rel=${f#"$tmp"/}
  if ! cmp -s "$f" "$content/$rel"; then
    echo "content/$rel is not what $(basename "$tool") writes now: run it with --out content and commit the result"
    stale=1
  fi
done < <(find "$tmp" -type f -print0)
exit $stale
