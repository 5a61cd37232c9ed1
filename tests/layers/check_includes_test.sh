#!/usr/bin/env bash
# check_includes.sh against includes and class declarations planted in a
# copy of src/: each upward one, in every form the compiler takes, must fail
# the check and be reported, and the lawful ones in odd forms must pass it.
# Each case is a file of its own in the one copy, so that one run of the
# check judges them all (those in the service's folder found there by the
# check itself, whatever their names): its report names every file it
# fails, and a file is judged by itself alone. A case may give its file a compile of its own:
# the build's compile line of its folder with words added, in a build folder
# that holds the build's compile lines and these. The check of the
# unchanged tree is the test include_layers.
#
#   tests/layers/check_includes_test.sh <source folder> <build folder>
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(realpath -e "$2")" || exit 1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$1/src" "$work/src"
home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"

# The build folder the check reads: the build's compile lines, and those
# that the cases add (see plant).
mkdir "$work/build"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$home" >"$work/build/CMakeCache.txt"
: >"$work/compiles"

check() {
  node -e '
    const fs = require("fs");
    const [commands, added, out] = process.argv.slice(1);
    const all = JSON.parse(fs.readFileSync(commands, "utf8"));
    for (const line of fs.readFileSync(added, "utf8").split("\n").filter(Boolean)) {
      const [file, words] = JSON.parse(line);
      const like = all.find((c) => c.file.startsWith(file.slice(0, file.indexOf("/src/") + 5) + file.split("/src/")[1].split("/")[0] + "/"));
      const command = like.command.replace(like.file, file) + " " + words;
      all.push({ directory: like.directory, command, file });
    }
    fs.writeFileSync(out, JSON.stringify(all));
  ' "$build/compile_commands.json" "$work/compiles" "$work/build/compile_commands.json" || exit 1
  bash "$here/check_includes.sh" "$work" "$work/build" "$@" >/dev/null 2>"$work/report"
}

# A file of the source folder outside src/.
mkdir "$work/tools"
printf '#pragma once\n' >"$work/tools/helper.hpp"
# A header with a tab in its name, on a higher floor than the service.
tab=$'\t'
printf '#pragma once\n' >"$work/src/commands/tab${tab}named.hpp"
# What a precompiled header the build generates looks like (it includes
# the headers it was given by their paths), and a response file.
printf '/* generated */\n#include <commands/dispatch.hpp>\n' >"$work/build/cmake_pch.hxx"
printf -- '-include commands/dispatch.hpp\n' >"$work/planted.rsp"

failed=0

# expect | planted file (in src/; the case's number is added to its name) |
# its text (printf %b: \t is a tab, \n a line break, \\ a backslash) | for a
# failing one, what its report says (if anything in particular) | words
# added to the build's compile line of its folder for a compile of its own
up='includes src/commands/dispatch.hpp (floor 4)'
watcher='declares FolderWatcher of filebox (floor 3)'
cases=(
  "fails|service/planted.cpp|#include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#include <commands/dispatch.hpp>|$up"
  "fails|service/planted.cpp|  #include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#  include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#include\t<commands/dispatch.hpp>|$up"
  "fails|service/planted.cpp|\t#\tinclude\t\"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#include\"commands/dispatch.hpp\"|$up"
  "fails|service/planted.hpp|#include_next <commands/dispatch.hpp>|$up"
  "fails|service/planted.cpp|#include \"../commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#include \"./../filebox/folder_watcher.hpp\"|includes src/filebox/folder_watcher.hpp (floor 3)"
  "fails|account/planted.cpp|#include \"inbox/inbox_commands.hpp\"|includes src/inbox/inbox_commands.hpp (floor 3)"
  "fails|model/planted.hpp|#include <service/guarded.hpp>|includes src/service/guarded.hpp (floor 2)"
  "fails|shell/planted.cpp|#include \"../main.cpp\"|includes src/main.cpp (floor 6)"
  "fails|service/planted.cpp|#include \"../../tests/unit/support/command_fixture.hpp\"|"
  "fails|service/planted.cpp|#include \"../../tools/helper.hpp\"|includes a file outside src/: tools/helper.hpp"
  "fails|service/planted.cpp|#include \"service/no_such_header.hpp\"|the compiler cannot read it"
  "fails|service/planted.cpp|#/**/include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|/* up */ #include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#define UP \"commands/dispatch.hpp\"\n#include UP|$up"
  "fails|service/planted.cpp|#include \\\\\n\"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#\\\\\ninclude \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|%:include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|/* a comment\n   over two lines */ #include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|# /* a comment\n   over two lines */ include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#include /* a comment\n   over two lines */ \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#include \"service/../commands/dispatch.hpp\"|$up"
  "fails|service/planted.cpp|#include <model/../commands/dispatch.hpp>|$up"
  "fails|service/planted.hpp|#pragma once\n#include \"service/../commands/dispatch.hpp\"|$up"
  "fails|service/planted.hpp|class FolderWatcher;|declares FolderWatcher of filebox (floor 3)"
  "fails|account/planted.hpp|namespace qv {\n  struct Shell;\n}|declares Shell of shell (floor 5)"
  "fails|service/planted.cpp|int planted;|$up through the compile line|-Winvalid-pch -include $work/build/cmake_pch.hxx"
  "fails|service/planted.cpp|int planted;|$up through the compile line|-include$work/src/commands/dispatch.hpp"
  "fails|service/planted.cpp|int planted;|$up through the compile line|@$work/planted.rsp"
  "fails|service/planted.cpp|int planted;|$up through the compile line|-imacros commands/dispatch.hpp"
  "fails|service/planted.cpp|#ifdef __OPTIMIZE__\n#include \"commands/dispatch.hpp\"\n#endif|$up"
  "fails|service/planted.cpp|#include \"commands/tab\\tnamed.hpp\"|includes src/commands/tab${tab}named.hpp (floor 4)"
  "fails|service/tab${tab}planted.hpp|#include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.c++|#include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.C|#include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.HPP|#include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.h++|#include \"commands/dispatch.hpp\"|$up"
  "fails|service/planted.hpp|namespace qv { class FolderWatcher; }|$watcher"
  "fails|service/planted.hpp|namespace qv {\nclass /* the watcher */ FolderWatcher;\n}|$watcher"
  "fails|service/planted.hpp|namespace qv {\nstruct Planted {\n  friend class FolderWatcher;\n};\n}|$watcher"
  "fails|service/planted.hpp|namespace qv {\nvoid planted(class FolderWatcher* watcher);\n}|$watcher"
  "fails|service/planted.hpp|#define DECLARE(name) class name;\nnamespace qv { DECLARE(FolderWatcher) }|$watcher"
  "fails|service/planted.hpp|namespace qv {\nclass \\\\\nFolderWatcher;\n}|$watcher"
  'passes|service/planted.cpp|  #  include\t<model/json.hpp>'
  'passes|service/planted.cpp|%:include <model/json.hpp>'
  'passes|service/planted.cpp|#include "service/../model/json.hpp"'
  'passes|commands/planted.cpp|#include "../filebox/folder_watcher.hpp"'
  'passes|service/planted.cpp|#include "guarded.hpp"\n#include <fmt/format.h>'
  'passes|service/planted.cpp|// #include "commands/dispatch.hpp" is not allowed here'
  'passes|service/planted.cpp|#if 0\n#include "commands/dispatch.hpp"\n#endif'
  'passes|filebox/planted.hpp|class Runtime;\nstruct _GtkWidget;'
  'passes|service/planted.hpp|template <class FolderWatcher, typename = int> struct Holder { FolderWatcher* w; };'
  'passes|service/planted.hpp|enum class FolderWatcher : int;'
  'passes|service/planted.hpp|// class FolderWatcher;\n/* class FolderWatcher; */\n#if 0\nclass FolderWatcher;\n#endif'
  'passes|service/planted.cpp|int planted;|-DPLANTED -include model/json.hpp'
)

# Plants every case whose expectation is $1, with its compile if it has
# one; lists the planted files.
plant() {
  local n=0 expect planted text said words
  for row in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r expect planted text said words <<<"$row"
    [[ "$expect" == "$1" ]] || continue
    planted="${planted%.*}_$n.${planted##*.}"
    printf '%b\n' "$text" >"$work/src/$planted"
    if [[ -n "$words" ]]; then
      node -e 'console.log(JSON.stringify(process.argv.slice(1)))' "$home/src/$planted" "$words" >>"$work/compiles"
    fi
    printf '%s|%s|%s\n' "$planted" "$text" "$said"
  done
}

# The lawful ones alone pass.
mapfile -t lawful < <(plant passes)
lawful_files=()
for row in "${lawful[@]}"; do lawful_files+=("src/${row%%|*}"); done
if ! check "${lawful_files[@]}"; then
  echo "the lawful plants fail the check:" >&2
  sed 's/^/  /' "$work/report" >&2
  failed=1
fi

# With the upward ones, the check fails, reports each of them as its case
# says, and still none of the lawful ones.
mapfile -t upward < <(plant fails)
files=(src/service)
for row in "${lawful[@]}" "${upward[@]}"; do
  [[ "${row%%|*}" == service/* ]] || files+=("src/${row%%|*}")
done
if check "${files[@]}"; then
  echo "the check passes with every upward plant" >&2
  failed=1
fi
for row in "${upward[@]}"; do
  IFS='|' read -r planted text said <<<"$row"
  if ! grep "^src/$planted:" "$work/report" | grep -qF -- "$said"; then
    echo "src/$planted holding $(printf '%q' "$(printf '%b' "$text")"): no report that it $said" >&2
    failed=1
  fi
done
for row in "${lawful[@]}"; do
  IFS='|' read -r planted text _ <<<"$row"
  if grep -q "^src/$planted:" "$work/report"; then
    echo "src/$planted holding $(printf '%q' "$(printf '%b' "$text")"): reported" >&2
    failed=1
  fi
done
if ((failed)); then
  echo "the check's report:" >&2
  sed 's/^/  /' "$work/report" >&2
fi

# A file reached through a lawful header of its own folder is reported with
# the header that holds the upward include, and every upward include of a
# file is reported, in the order the compiler read them.
printf '#pragma once\n#include "commands/dispatch.hpp"\n' >"$work/src/service/holder.hpp"
printf '#include "inbox/tasks_proxy_rules.hpp"\n#include "holder.hpp"\n#include "account/session_rules.hpp"\n' \
  >"$work/src/service/reader.cpp"
check src/service/reader.cpp
expected=(
  "src/service/reader.cpp: service (floor 2) includes src/inbox/tasks_proxy_rules.hpp (floor 3)"
  "src/service/reader.cpp: service (floor 2) includes src/commands/dispatch.hpp (floor 4) through src/service/holder.hpp"
  "src/service/reader.cpp: service (floor 2) includes src/account/session_rules.hpp (floor 3)"
)
mapfile -t got < <(grep -xF "${expected[@]/#/-e}" "$work/report")
if [[ "${got[*]}" != "${expected[*]}" ]]; then
  echo "src/service/reader.cpp: reported as" >&2
  sed 's/^/  /' "$work/report" >&2
  failed=1
fi

((failed == 0)) && echo "${#cases[@]} planted files and a chain of includes judged as expected"
exit "$failed"
