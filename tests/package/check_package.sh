#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a package
# manager would see it: the files it installs, its declared dependencies, the
# desktop entry, the link scheme that the desktop database then names, and
# that the installed executable runs.
#
#   tests/package/check_package.sh <build folder>
set -uo pipefail

build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check <description> <command...>
  local what="$1"
  shift
  if "$@" >"$work/last.out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
    sed 's/^/  /' "$work/last.out" >&2
  fi
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
deb="$(ls "$work"/out/*.deb)"
echo "package: $(basename "$deb")"

contents="$(dpkg-deb -c "$deb" | awk '{print $NF}')"
has_file() { grep -qxF "./$1" <<<"$contents"; }
check "the executable" has_file usr/bin/quorvane-desktop
check "the desktop entry" has_file usr/share/applications/io.quorvane.desktop.desktop
for size in 16 32 48 64 128 256; do
  check "the ${size}px icon" has_file "usr/share/icons/hicolor/${size}x${size}/apps/io.quorvane.desktop.png"
done
check "nothing outside /usr" bash -c '! grep -vE "^\./(usr/.*)?$" <<<"$1"' _ "$contents"

field() { dpkg-deb -f "$deb" "$1"; }
check "package name" test "$(field Package)" = quorvane-desktop
check "version of project()" test "$(field Version)" = \
  "$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
depends="$(field Depends)"
echo "depends: $depends"
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libkeybinder-3.0-0 \
  libsecret-1-0 libcurl4 libbrotli1 shared-mime-info; do
  check "depends on $lib" grep -qE "(^|, )$lib( |,|$)" <<<"$depends"
done

# CURLOPT_PROTOCOLS_STR: an option, not a symbol, so declared by hand.
check "depends on a libcurl that knows protocol lists by name" grep -qF "libcurl4 (>= 7.85)" <<<"$depends"

root="$work/root"
check "unpacks" dpkg -x "$deb" "$root"
# Linked as usual, so that dpkg-shlibdeps finds them (nothing is opened by
# name at run time).
needed="$(readelf -d "$root/usr/bin/quorvane-desktop" 2>&1)"
for soname in libcurl.so.4 libayatana-appindicator3.so.1 libkeybinder-3.0.so.0; do
  check "links $soname" grep -qF "Shared library: [$soname]" <<<"$needed"
done
entry="$root/usr/share/applications/io.quorvane.desktop.desktop"
check "a valid desktop entry" desktop-file-validate "$entry"
check "the entry declares the link scheme" grep -qx 'MimeType=x-scheme-handler/quorvane;' "$entry"
# What the desktop-file-utils trigger runs after installing.
check "the desktop database names it for the scheme" bash -c \
  'update-desktop-database "$1" && grep -qx "x-scheme-handler/quorvane=io.quorvane.desktop.desktop;" "$1/mimeinfo.cache"' \
  _ "$root/usr/share/applications"
mkdir -p "$work/home/data" "$work/home/config"
# With that database, and the executable on PATH as installed, GIO (what
# xdg-open and the browsers ask) makes the entry the scheme's default.
check "GIO makes it the scheme's default handler" bash -c \
  'PATH="$1/usr/bin:$PATH" XDG_DATA_DIRS="$1/usr/share" XDG_DATA_HOME="$2/data" XDG_CONFIG_HOME="$2/config" \
   gio mime x-scheme-handler/quorvane | grep -q "^Default application.*: io.quorvane.desktop.desktop$"' \
  _ "$root" "$work/home"
check "the installed executable runs (no display here: status 101)" bash -c \
  'env -u DISPLAY -u WAYLAND_DISPLAY HOME="$3" XDG_CONFIG_HOME="$3/config" XDG_DATA_HOME="$3/data" "$1" >/dev/null 2>"$2"
   test $? -eq 101 && grep -q "cannot open the display" "$2"' \
  _ "$root/usr/bin/quorvane-desktop" "$work/run.err" "$work/home"

echo "$passed passed, $failed failed"
((failed == 0))
