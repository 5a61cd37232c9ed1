#!/usr/bin/env bash
# check_includes.sh against includes and class declarations planted in a
# copy of src/: each upward one, in every form the compiler takes, must fail
# the check, and the lawful ones in odd forms must pass it. The copy is made once; each case
# adds one file to it and takes it away again.
#
#   tests/layers/check_includes_test.sh <source folder>
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$1/src" "$work/src"

# expect | planted file (in src/) | its text (printf %b: \t is a tab, \n a
# line break)
cases=(
  'fails|service/planted.cpp|#include "commands/dispatch.hpp"'
  'fails|service/planted.cpp|#include <commands/dispatch.hpp>'
  'fails|service/planted.cpp|  #include "commands/dispatch.hpp"'
  'fails|service/planted.cpp|#  include "commands/dispatch.hpp"'
  'fails|service/planted.cpp|#include\t<commands/dispatch.hpp>'
  'fails|service/planted.cpp|\t#\tinclude\t"commands/dispatch.hpp"'
  'fails|service/planted.cpp|#include"commands/dispatch.hpp"'
  'fails|service/planted.hpp|#include_next <commands/dispatch.hpp>'
  'fails|service/planted.cpp|#include "../commands/dispatch.hpp"'
  'fails|service/planted.cpp|#include "./../filebox/folder_watcher.hpp"'
  'fails|account/planted.cpp|#include "inbox/inbox_commands.hpp"'
  'fails|model/planted.hpp|#include <service/guarded.hpp>'
  'fails|shell/planted.cpp|#include "../main.cpp"'
  'fails|service/planted.cpp|#include "../../tests/unit/support/command_fixture.hpp"'
  'fails|service/planted.cpp|#/**/include "commands/dispatch.hpp"'
  'fails|service/planted.cpp|/* up */ #include "commands/dispatch.hpp"'
  'fails|service/planted.cpp|#define UP "commands/dispatch.hpp"\n#include UP'
  'fails|service/planted.cpp|#include \\\n"commands/dispatch.hpp"'
  'fails|service/planted.hpp|class FolderWatcher;'
  'fails|account/planted.hpp|namespace qv {\n  struct Shell;\n}'
  'passes|service/planted.cpp|  #  include\t<model/json.hpp>'
  'passes|commands/planted.cpp|#include "../filebox/folder_watcher.hpp"'
  'passes|service/planted.cpp|#include "guarded.hpp"\n#include <fmt/format.h>'
  'passes|service/planted.cpp|// #include "commands/dispatch.hpp" is not allowed here'
  'passes|filebox/planted.hpp|class Runtime;\nstruct _GtkWidget;'
)

failed=0
if ! bash "$here/check_includes.sh" "$work" >/dev/null 2>&1; then
  echo "the unchanged copy of src/ fails the check" >&2
  failed=1
fi
for row in "${cases[@]}"; do
  IFS='|' read -r expect planted text <<<"$row"
  printf '%b\n' "$text" >"$work/src/$planted"
  if bash "$here/check_includes.sh" "$work" >/dev/null 2>"$work/report"; then
    got=passes
  else
    got=fails
  fi
  if [[ "$got" != "$expect" ]]; then
    echo "src/$planted holding $(printf '%q' "$(printf '%b' "$text")"): the check $got" >&2
    sed 's/^/  /' "$work/report" >&2
    failed=1
  elif [[ "$got" == fails ]] && ! grep -q "^src/$planted:" "$work/report"; then
    echo "src/$planted: the check failed without naming the planted file" >&2
    sed 's/^/  /' "$work/report" >&2
    failed=1
  fi
  rm -f "$work/src/$planted"
done

((failed == 0)) && echo "${#cases[@]} planted lines judged as expected"
exit "$failed"
