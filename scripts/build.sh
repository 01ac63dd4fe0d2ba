#!/usr/bin/env bash
# Builds the web interface (when present) and the native targets into build/<flavour>.
# SANITIZE=thread|address builds only the core and its tests, with that sanitizer.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitize=${SANITIZE:-}
flavour=${sanitize:-release}
build_dir=$root/build/$flavour

if [[ -z $sanitize && -f $root/ui/package.json ]]; then
  (cd "$root/ui" && npm run --silent build)
fi

args=(-S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[[ ${CI:-} == true ]] && args+=(-DDZ_WERROR=ON)
if [[ -n $sanitize ]]; then
  args+=(-DDZ_SANITIZE="$sanitize" -DDZ_BUILD_APP=OFF)
fi
cmake "${args[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
