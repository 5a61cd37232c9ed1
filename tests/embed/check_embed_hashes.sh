#!/usr/bin/env bash
# The generator writes each script file's hash into the global list and each
# HTML page's inline-script hashes into the per-page map, and each file's
# content type into its entry.
#
#   tests/embed/check_embed_hashes.sh <qv-embed-files>
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/page/assets"
printf 'abc' >"$work/page/assets/index-x.js"
printf '<script src="/assets/index-x.js"></script>' >"$work/page/index.html"
printf '<p><script>x=1</script>' >"$work/page/inline.html"
printf '\211PNG\r\n\032\nimage' >"$work/page/assets/logo.dat"
"$1" "$work/out.cpp" test_table "$work/page"
expect() {
  grep -qF "$1" "$work/out.cpp" || { echo "missing: $1" >&2; grep -v '^[0-9,]*$' "$work/out.cpp" >&2; exit 1; }
}
expect '{HashKind::kScript, "'"'"'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"'"'"}'
expect '{HashKind::kScript, "'"'"'sha256-HyBrEcI+KMwlDe1/wAmNOCOoRnpUNA8axOU1y4VEST8='"'"'"}'
expect '{"/inline.html", kPageHashes0}'
expect '{"/assets/index-x.js", kData0, "text/javascript"}'
expect '{"/assets/logo.dat", kData1, "image/png"}'
expect '{"/index.html", kData2, "text/html"}'
if grep -qF '"/index.html", kPageHashes' "$work/out.cpp"; then
  echo "a page without inline scripts has an entry" >&2
  exit 1
fi
echo "1 passed, 0 failed"
