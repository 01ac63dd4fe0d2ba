#!/usr/bin/env bash
# Builds the Debian package build/package/dirozadorira_<version>_<arch>.deb: a release build of
# the program with its menu entry, icons, metainfo, copyright and changelog; dependencies computed
# by dpkg-shlibdeps. Compiled and linked with the distribution's hardening flags (dpkg-buildflags:
# fortify, stack protector, PIE, read-only relocations bound at start).
#
# Everything it builds, the web interface too, goes into build/package: it writes nothing into the
# source tree, so packaging (perhaps as root) leaves the user's own build as it was.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh" --no-page-packages
source "$root/scripts/page_node.sh"
dz_use_page_node "$root"

build_dir=$root/build/package

# The page from a copy of ui/ with its own packages (vite.config.ts reads ../VERSION).
page=$build_dir/page
mkdir -p "$page/ui"
find "$page/ui" -mindepth 1 -maxdepth 1 ! -name node_modules -exec rm -rf {} +
cp "$root/VERSION" "$page/"
find "$root/ui" -mindepth 1 -maxdepth 1 ! -name node_modules ! -name dist -exec cp -a {} "$page/ui/" \;
stamp=$page/ui/node_modules/.dz-lock-stamp
want=$(sha256sum "$page/ui/package-lock.json" | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
  (cd "$page/ui" && npm ci --no-audit --no-fund)
  echo "$want" >"$stamp"
fi
(cd "$page/ui" && npm run --silent build)

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDZ_BUILD_TESTS=OFF \
  -DDZ_BUILD_BENCH=OFF -DDZ_UI_DIST="$page/ui/dist" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$build_dir"/dirozadorira_*.deb
