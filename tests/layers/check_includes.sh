#!/usr/bin/env bash
# The entries of src/ are the native side's layers, each on the floor that
# src/layers.txt gives it: a file includes headers of its own folder and of
# lower floors only, so the folder graph has no circle and no arrow back up.
# The link checks of CMakeLists.txt see only what links; what a header alone
# brings in (types, inline code, templates) links anyway, so this judges
# every file the compiler opens while it reads each source and each header of
# src/ (a header alone too, since one that no source includes is read by
# nobody else). Those files come from the compiler itself (-H, with -M so
# that nothing is compiled), run with the include folders and definitions
# of the build's compiles of src/ (its compile_commands.json): whatever the
# spelling of a directive (continued lines, digraphs, comments, macros, ".."
# in a path), the file judged is the one the compiler found. Directly or
# through other headers, a file that brings in a higher floor's header, a
# header of another entry on its own floor, or a file of the source folder
# outside src/ fails, and so does a file the compiler cannot read. A class
# declared ("class X;") in a layer below the one that defines it fails too.
#
#   tests/layers/check_includes.sh <source folder> <build folder> [file...]
#
# The build folder is one configured from the source folder or from a folder
# whose src/ the source folder's is a copy of (the flags are moved over).
# Without files every file of src/ is read; with files, only those.
set -uo pipefail

tree="$(realpath -e "$1")" || exit 1
build="$(realpath -e "$2")" || exit 1
shift 2
src="$tree/src"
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

# The compiler and the flags that decide what it includes, from the build's
# compiles of src/, as response files: one per file it compiles (the flags of
# all its compiles), one per entry of src/ (of all the entry's compiles, for
# the files the build does not compile, headers among them) and one of every
# compile (for an entry the build compiles nothing of). Paths into the
# build's src/ are moved into this one's.
commands="$build/compile_commands.json"
home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)"
if [[ ! -f "$commands" || -z "$home" ]]; then
  echo "$build is no configured build folder (no compile_commands.json or CMakeCache.txt)" >&2
  exit 1
fi
if ! command -v node >/dev/null; then
  echo "reading $commands needs node (scripts/setup.sh installs it)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

compiler=""
declare -A response=() seen=()
# Adds a flag (with its value) to the response files of a file and its entry
# and to the one of every compile, each flag once in each, in first order;
# each argument single-quoted, its backslashes and quotes escaped.
keep() {
  local flag="$1" value="${2-}" key text
  if [[ "$value" == "$home/src" || "$value" == "$home/src/"* ]]; then
    value="$src${value#"$home/src"}"
  fi
  text="'$flag'"$'\n'
  if [[ -n "$value" ]]; then
    value="${value//\\/\\\\}"
    text+="'${value//\'/\\\'}'"$'\n'
  fi
  for key in "file/${rel//\//%}" "entry/${rel%%/*}" all; do
    [[ -n "${seen["$key $text"]:-}" ]] && continue
    seen["$key $text"]=1
    response[$key]+="$text"
  done
}
with_value='^-(I|isystem|iquote|idirafter|include|imacros|D|U)$'
while IFS= read -r -d '' compiled && IFS= read -r -d '' command; do
  rel="${compiled#"$home/src/"}"
  # The build's own command line, split as the shell that runs it would.
  set -f
  eval "words=($command)"
  set +f
  [[ -z "$compiler" ]] && compiler="${words[0]}"
  for ((i = 1; i < ${#words[@]}; i++)); do
    word="${words[i]}"
    if [[ "$word" =~ $with_value ]]; then
      keep "$word" "${words[++i]:-}"
    elif [[ "$word" =~ ^-(I|D|U)(.+)$ ]]; then
      keep "-${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [[ "$word" =~ ^-(std=.*|pthread|nostdinc|nostdinc\+\+)$ ]]; then
      keep "$word"
    fi
  done
done < <(node -e '
  const [file, prefix] = process.argv.slice(1);
  for (const entry of require(file))
    if (entry.file.startsWith(prefix)) process.stdout.write(entry.file + "\0" + entry.command + "\0");
' "$commands" "$home/src/")
if [[ -z "$compiler" ]]; then
  echo "$commands holds no compile of src/" >&2
  exit 1
fi
mkdir -p "$work/flags/file" "$work/flags/entry"
for key in "${!response[@]}"; do
  printf '%s' "${response[$key]}" >"$work/flags/$key"
done
# The response file for a file of src/.
flags_for() {
  local rel="${1#"$src"/}" key
  for key in "file/${rel//\//%}" "entry/${rel%%/*}" all; do
    [[ -f "$work/flags/$key" ]] && echo "$work/flags/$key" && return
  done
}

files=()
if (($#)); then
  for file in "$@"; do
    files+=("$(realpath -m "$tree/${file#"$tree"/}")")
  done
else
  while IFS= read -r -d '' file; do
    files+=("$file")
  done < <(find "$src" -type f -regextype posix-extended \
    -regex '.*\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc|inl|ipp|tpp)' -print0 | sort -z)
fi

# Every file read at once, each into <n>.tree: the compiler's list of the
# headers it opened, one a line, dots giving the depth, then its messages;
# its exit status into <n>.rc.
for n in "${!files[@]}"; do
  printf '%s\0%s\0%s\0' "$n" "${files[n]}" "$(flags_for "${files[n]}")"
done | xargs -0 -n 3 -P "$(nproc)" sh -c \
  '"$1" "@$5" -x c++ -w -M -MF /dev/null -H "$4" 2>"$2/$3.tree"; echo $? >"$2/$3.rc"' \
  _ "$compiler" "$work"

trees=()
for n in "${!files[@]}"; do
  trees+=("$work/$n.tree")
  read -r status <"$work/$n.rc"
  if [[ "$status" != 0 ]]; then
    echo "src/${files[n]#"$src"/}: the compiler cannot read it:" >&2
    sed '/^Multiple include guards/,$d; /^\./d; s/^/  /' "$work/$n.tree" >&2
    failed=1
  fi
done

# Every path the compiler opened, once, beside the file the file system
# resolves it to ("a/b/../c" is the c beside b's target, link or not).
sed -n 's/^\.\.* //p' "${trees[@]}" | sort -u >"$work/opened"
tr '\n' '\0' <"$work/opened" | xargs -0 -r realpath -m -- | paste "$work/opened" - >"$work/resolved"

shown() {
  if [[ "$1" == "$tree/"* ]]; then echo "${1#"$tree"/}"; else echo "$1"; fi
}

# Each file of the source folder (or of the build's) that a file of src/
# brought in, once per file, in the compiler's order, with the file whose
# directive opened it. Those of the build folder are generated.
while IFS=$'\t' read -r n header by; do
  file="${files[n]}"
  rel="${file#"$src"/}"
  from="${rel%%/*}"
  if [[ "$header" != "$src/"* ]]; then
    [[ "$header" == "$build/"* ]] && continue
    echo "src/$rel: includes a file outside src/: $(shown "$header")" >&2
    failed=1
    continue
  fi
  inner="${header#"$src"/}"
  to="${inner%%/*}"
  [[ "$to" == "$from" ]] && continue
  if [[ -z "${floor[$to]:-}" || -z "${floor[$from]:-}" ]] || ((floor[$to] >= floor[$from])); then
    through=""
    [[ -n "$by" ]] && through=" through $(shown "$by")"
    echo "src/$rel: $from (floor ${floor[$from]:-?}) includes src/$inner (floor ${floor[$to]:-?})$through" >&2
    failed=1
  fi
done < <(awk -v tree="$tree/" -v home="$(realpath -m "$home")/" -v map="$work/resolved" '
  BEGIN {
    FS = "\t"
    while ((getline line < map) > 0) {
      split(line, pair, "\t")
      real[pair[1]] = pair[2]
    }
  }
  FILENAME != current {
    current = FILENAME
    n = FILENAME
    sub(/.*\//, "", n)
    sub(/\.tree$/, "", n)
    split("", seen)
  }
  /^\.+ / {
    match($0, /^\.+/)
    depth = RLENGTH
    path = real[substr($0, depth + 2)]
    opened[depth] = path
    by = depth == 1 ? "" : opened[depth - 1]
    if ((index(path, tree) == 1 || index(path, home) == 1) && !seen[path]++) print n "\t" path "\t" by
  }' "${trees[@]}")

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
