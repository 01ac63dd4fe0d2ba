#!/usr/bin/env bash
# Installs what the build and the tests need and is not there yet. Quiet and quick when nothing is
# missing. Debian 12; run by run.sh and test.sh. Installing packages needs root: run by another
# user, it asks sudo for that step alone.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake pkg-config clang-format
  libcurl4-openssl-dev libssl-dev uuid-dev libbrotli-dev nlohmann-json3-dev ca-certificates
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth dbus-x11 dbus-daemon libx11-dev libxtst-dev libxdamage-dev chromium
  desktop-file-utils appstream dpkg-dev
  fonts-noto-core fonts-noto-cjk python3-fonttools python3-brotli
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # nodejs/npm may come from elsewhere (a newer Node on the PATH is fine).
  if [[ $p == nodejs && -x "$(command -v node)" ]]; then continue; fi
  if [[ $p == npm && -x "$(command -v npm)" ]]; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  as_root=()
  ((EUID == 0)) || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

# Web interface packages: npm ci only when the lock file changed since the last install.
if [[ -f $root/ui/package-lock.json ]]; then
  stamp=$root/ui/node_modules/.dz-lock-stamp
  want=$(sha256sum "$root/ui/package-lock.json" | cut -d' ' -f1)
  if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
    (cd "$root/ui" && npm ci --no-audit --no-fund)
    echo "$want" > "$stamp"
  fi
fi
