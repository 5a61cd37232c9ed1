#!/usr/bin/env bash
# The entries of src/ are the native side's layers, each on the floor that
# src/layers.txt gives it: a file includes headers of its own folder and of
# lower floors only, so the folder graph has no circle and no arrow back up.
# The link checks of CMakeLists.txt see only what links; what a header alone
# brings in (types, inline code, templates) links anyway, so this judges
# every file the compiler opens while it reads each source and each header of
# src/ (a header alone too, since one that no source includes is read by
# nobody else), whatever its name (spaces and tabs in it; .cpp, .cc, .cxx,
# .c++, .C, .hpp, .HPP, .hh, .h++ and the rest). It asks the compiler itself,
# with the build's own compile line for the file (compile_commands.json,
# only what makes an object file taken out: -include, -imacros, response
# files and the flags that define macros all count), and reads its full
# dependency output: whatever the spelling of a directive (continued lines,
# digraphs, comments, macros, ".." in a path, a branch taken only under -O2)
# or of the compile line, the file judged is the one the compiler opened.
# Directly, through other headers or through the compile line, a file that
# brings in a higher floor's header, a header of another entry on its own
# floor, or a file of the source folder outside src/ fails, and so does a
# file the compiler cannot read. A class declared and not defined ("class
# X;", "friend class X;", "f(class X*)", through a macro too) in a layer
# below the one that defines it fails too; that rule reads the preprocessed
# text, and check_includes.mjs says precisely what it does not see.
#
#   tests/layers/check_includes.sh <source folder> <build folder> [file or folder...]
#
# The build folder is one configured from the source folder or from a folder
# whose src/ the source folder's is a copy of (the compile lines are moved
# over). Without files every file of src/ is read; with files, only those
# (a folder: its sources and headers, found by their names).
set -uo pipefail

if ! command -v node >/dev/null; then
  echo "the layer check needs node (scripts/setup.sh installs it)" >&2
  exit 1
fi
exec node "$(dirname "${BASH_SOURCE[0]}")/check_includes.mjs" "$@"
