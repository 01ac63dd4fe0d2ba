#!/usr/bin/env bash
# Builds the Debian package build/package/dirozadorira_<version>_<arch>.deb: a release build of
# the program with its menu entry, icons and metainfo; dependencies computed by dpkg-shlibdeps.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
(cd "$root/ui" && npm run --silent build)

build_dir=$root/build/package
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DDZ_BUILD_TESTS=OFF \
  -DDZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$build_dir"/dirozadorira_*.deb
