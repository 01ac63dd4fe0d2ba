#!/usr/bin/env bash
# Builds the Debian package build/package/dirozadorira_<version>_<arch>.deb: a release build of
# the program with its menu entry, icons, metainfo, copyright and changelog; dependencies computed
# by dpkg-shlibdeps. Compiled and linked with the distribution's hardening flags (dpkg-buildflags:
# fortify, stack protector, PIE, read-only relocations bound at start).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
(cd "$root/ui" && npm run --silent build)

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

build_dir=$root/build/package
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDZ_BUILD_TESTS=OFF \
  -DDZ_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$build_dir"/dirozadorira_*.deb
