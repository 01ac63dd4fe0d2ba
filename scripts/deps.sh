#!/usr/bin/env bash
# Installs what the build and the tests need and is not there yet: Debian 12's packages, a Node
# for the web interface when the system's is too old (scripts/page_node.sh) and the page's
# packages. Quiet and quick when nothing is missing; run by run.sh and test.sh. Installing
# packages needs root: run by another user, it asks sudo for that step alone, and without sudo it
# names the missing packages and the command that installs them as root.
# --no-page-packages leaves ui/node_modules alone (package.sh installs its own copy).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/page_node.sh"

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libcurl4-openssl-dev libssl-dev uuid-dev libbrotli-dev nlohmann-json3-dev ca-certificates
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth dbus-x11 dbus-daemon libx11-dev libxtst-dev libxdamage-dev chromium
  desktop-file-utils appstream dpkg-dev
  fonts-noto-core fonts-noto-cjk python3-fonttools python3-brotli
)
# A node and npm from elsewhere will do: a too old Node is replaced for the page's build.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

# One query for all of them (one per package took seconds).
declare -A installed=()
while read -r name _ _ state; do
  [[ $state == installed ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -v installed[$p] ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  as_root=()
  if (($(id -u) != 0)); then
    if ! command -v sudo >/dev/null; then
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "sudo is not installed; install them as root, then run this again:" >&2
      echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

dz_install_page_node "$root"

# Web interface packages: npm ci only when the lock file changed since the last install.
if [[ ${1:-} != --no-page-packages && -f $root/ui/package-lock.json ]]; then
  stamp=$root/ui/node_modules/.dz-lock-stamp
  want=$(sha256sum "$root/ui/package-lock.json" | cut -d' ' -f1)
  if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
    dz_use_page_node "$root"
    (cd "$root/ui" && npm ci --no-audit --no-fund)
    echo "$want" >"$stamp"
  fi
fi
