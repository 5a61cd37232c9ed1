#!/usr/bin/env bash
# The entries of src/ are the native side's layers, each on the floor that
# src/layers.txt gives it: a file includes headers of its own folder and of
# lower floors only, so the folder graph has no circle and no arrow back up.
# The link checks of CMakeLists.txt see only what links; what a header alone
# brings in (types, inline code, templates) links anyway, so this reads every
# include, in whatever form the compiler takes it: quotes or angle brackets
# (every layer compiles with -I src), blanks around '#' and after "include",
# paths with "..". An include line it cannot read (a macro, a comment inside
# the directive, a line continued with '\') fails too, and so does a class
# declared ("class X;") in a layer below the one that defines it.
#
#   tests/layers/check_includes.sh <source folder>
set -uo pipefail

src="$1/src"
table="$src/layers.txt"
declare -A floor=()
while read -r entry level _; do
  [[ -z "$entry" || "$entry" == \#* ]] && continue
  floor[$entry]=$level
done <"$table"

failed=0
for entry in "$src"/*; do
  name="${entry##*/}"
  [[ "$entry" == "$table" ]] && continue
  if [[ -z "${floor[$name]:-}" ]]; then
    echo "src/$name has no floor in src/layers.txt" >&2
    failed=1
  fi
done

# grep over the sources of src/: not its build files or the table.
search() {
  grep -r "$@" --exclude=CMakeLists.txt --exclude='*.cmake' --exclude=layers.txt "$src"
}

# Splits a hit of `search -n` ("file:line:text") into file, line and text,
# the file's path in src/ (rel) and its entry of src/ (from).
read_hit() {
  file="${1%%:*}"
  local rest="${1#*:}"
  line="${rest%%:*}"
  text="${rest#*:}"
  rel="${file#"$src"/}"
  from="${rel%%/*}"
}

blank='[[:space:]]*'
comment="(/\*.*\*/$blank)*"
# Any preprocessor line that names "include", and the one form read here.
directive="^$blank$comment#$blank$comment(include|import)"
readable="^$blank#${blank}include(_next)?$blank([<\"])([^\">]+)[\">]"

while IFS= read -r hit; do
  read_hit "$hit"
  if [[ ! "$text" =~ $readable ]]; then
    echo "src/$rel:$line: an include this check cannot read: $text" >&2
    failed=1
    continue
  fi
  opener="${BASH_REMATCH[2]}"
  target="${BASH_REMATCH[3]}"
  # A path with "." or "..", or a quoted one found beside the including
  # file, is taken from the including file's folder; any other from src/.
  folder="${file%/*}"
  if [[ "$target" =~ (^|/)\.\.?(/|$) || ("$opener" == '"' && -e "$folder/$target") ]]; then
    target="$(realpath -m --relative-to="$src" "$folder/$target")"
    if [[ "$target" == ../* ]]; then
      echo "src/$rel:$line: includes a file outside src/: $text" >&2
      failed=1
      continue
    fi
  fi
  # A header of no entry of src/ is a library's (fmt/, sys/, gio/...).
  to="${target%%/*}"
  [[ -e "$src/$to" && "$to" != "$from" ]] || continue
  if [[ -z "${floor[$to]:-}" || -z "${floor[$from]:-}" ]] || ((floor[$to] >= floor[$from])); then
    echo "src/$rel:$line: $from (floor ${floor[$from]:-?}) includes $to (floor ${floor[$to]:-?})" >&2
    failed=1
  fi
done < <(search -nE "$directive")

# A class declared without its definition ("class X;") must be defined in
# the same folder or lower: a header that holds a higher layer's class by
# declaration leans on code the layer cannot link. A name defined nowhere in
# src/ is a library's.
ident='[A-Za-z_][A-Za-z0-9_]*'
while IFS= read -r hit; do
  read_hit "$hit"
  [[ "$text" =~ (class|struct)[[:space:]]+($ident) ]] || continue
  name="${BASH_REMATCH[2]}"
  above=""
  while IFS= read -r defined_in; do
    to="${defined_in#"$src"/}"
    to="${to%%/*}"
    [[ -n "${floor[$to]:-}" ]] || continue
    if [[ "$to" == "$from" ]] || ((floor[$to] < ${floor[$from]:-0})); then
      above=""
      break
    fi
    above="$to"
  done < <(search -lE "(class|struct)[[:space:]]+($ident::)*$name([^A-Za-z0-9_;]|$)")
  if [[ -n "$above" ]]; then
    echo "src/$rel:$line: $from (floor ${floor[$from]:-?}) declares $name of $above (floor ${floor[$above]})" >&2
    failed=1
  fi
done < <(search -nE "^$blank(class|struct)[[:space:]]+$ident$blank;")

((failed == 0)) && echo "every include and declaration points to its own folder or a lower floor"
exit "$failed"
