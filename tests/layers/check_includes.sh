#!/usr/bin/env bash
# The folders of src/ are the native side's layers: a file includes headers
# of its own folder and of folders on lower floors only, so the folder graph
# has no circle and no arrow back up. The link checks of CMakeLists.txt see
# only what links; this sees the headers too.
#
#   tests/layers/check_includes.sh <source folder>
set -uo pipefail

src="$1/src"
declare -A floor=(
  [model]=1
  [service]=2
  [account]=3 [inbox]=3 [filebox]=3
  [commands]=4
  [shell]=5
  [main.cpp]=6
)

failed=0
for entry in "$src"/*; do
  name="$(basename "$entry")"
  if [[ -z "${floor[$name]:-}" ]]; then
    echo "src/$name has no floor in this check" >&2
    failed=1
  fi
done

while IFS=: read -r file line text; do
  rel="${file#"$src"/}"
  from="${rel%%/*}"
  [[ "$text" =~ ^#include\ \"([^/\"]+)/ ]] || continue
  to="${BASH_REMATCH[1]}"
  [[ "$to" == "$from" ]] && continue
  if [[ -z "${floor[$to]:-}" || -z "${floor[$from]:-}" ]] || ((floor[$to] >= floor[$from])); then
    echo "src/$rel:$line: $from (floor ${floor[$from]:-?}) includes $to (floor ${floor[$to]:-?})" >&2
    failed=1
  fi
done < <(grep -rnE '^#include "[^/"]+/' "$src")

((failed == 0)) && echo "every include points to its own folder or a lower floor"
exit "$failed"
