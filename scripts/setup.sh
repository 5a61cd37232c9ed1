#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Idempotent: a
# machine that already has them skips straight through, silently.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

debian_packages=(
  cmake ninja-build g++ pkg-config make clang-format
  clang libclang-rt-14-dev
  libfmt-dev libspdlog-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libayatana-appindicator3-dev libkeybinder-3.0-dev
  libsecret-1-dev gnome-keyring libgcr-3-dev shared-mime-info libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 xdotool x11-utils imagemagick fonts-noto-color-emoji
  curl openssl ca-certificates util-linux
  file dpkg-dev desktop-file-utils libglib2.0-bin
)

missing=()
for p in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm: the machine's own when present (it may come from another
# source than Debian), else Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# Page packages (build and page tests), installed from the lock file.
if [[ -f "$here/ui/package.json" ]]; then
  stamp="$here/ui/node_modules/.setup-stamp"
  if [[ ! -f "$stamp" || "$here/ui/package-lock.json" -nt "$stamp" || "$here/ui/package.json" -nt "$stamp" ]]; then
    echo "setup: installing page packages" >&2
    (cd "$here/ui" && if [[ -f package-lock.json ]]; then npm ci --no-audit --no-fund --loglevel=error; else npm install --no-audit --no-fund --loglevel=error; fi) >/dev/null
    touch "$stamp"
  fi
fi
if [[ -f "$here/tests/e2e/package.json" ]]; then
  stamp="$here/tests/e2e/node_modules/.setup-stamp"
  if [[ ! -f "$stamp" || "$here/tests/e2e/package.json" -nt "$stamp" ]]; then
    echo "setup: installing end-to-end test packages" >&2
    (cd "$here/tests/e2e" && if [[ -f package-lock.json ]]; then npm ci --no-audit --no-fund --loglevel=error; else npm install --no-audit --no-fund --loglevel=error; fi) >/dev/null
    touch "$stamp"
  fi
fi
