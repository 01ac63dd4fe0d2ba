#!/usr/bin/env bash
# Builds the web interface (when present) and the native targets into build/<flavour>: every
# target, or only the ones named (scripts/build.sh dirozadorira). Each step is skipped when its
# inputs are unchanged since it last ran, so a build with nothing changed takes a fraction of a
# second. SANITIZE=thread|address builds only the core and its tests, with that sanitizer.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/page_node.sh"
sanitize=${SANITIZE:-}
flavour=${sanitize:-release}
build_dir=$root/build/$flavour

# The web interface: rebuilt when a file it is built from changed (names, sizes and times).
if [[ -z $sanitize && -f $root/ui/package.json ]]; then
  ui=$root/ui
  stamp=$ui/node_modules/.dz-ui-build-stamp  # not in dist/, whose every file is embedded
  sources=()
  for path in src public scripts index.html package.json package-lock.json vite.config.ts \
    tsconfig.json tsconfig.app.json tsconfig.node.json; do
    [[ -e $ui/$path ]] && sources+=("$path")
  done
  inputs=$(cd "$ui" && find "${sources[@]}" -type f -printf '%p %s %T@\n' | LC_ALL=C sort |
    sha256sum | cut -d' ' -f1)
  if [[ ! -f $ui/dist/index.html || ! -f $stamp || $(cat "$stamp") != "$inputs" ]]; then
    dz_use_page_node "$root"
    (cd "$ui" && npm run --silent build)
    echo "$inputs" >"$stamp"
  fi
fi

# Configured once per set of options; later builds re-run CMake by themselves when a CMakeLists
# file changes. Ninja, since its check of an unchanged tree takes a tenth of what make's takes.
args=(-S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[[ ${CI:-} == true ]] && args+=(-DDZ_WERROR=ON)
if [[ -n $sanitize ]]; then
  args+=(-DDZ_SANITIZE="$sanitize" -DDZ_BUILD_APP=OFF)
fi
configured=$build_dir/.dz-configure-args
if [[ ! -f $build_dir/CMakeCache.txt || ! -f $configured || $(cat "$configured") != "${args[*]}" ]]; then
  # A folder set up for another generator is set up afresh (and built once in full).
  if [[ -f $build_dir/CMakeCache.txt ]] &&
    ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build_dir/CMakeCache.txt"; then
    rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
  fi
  cmake "${args[@]}" >/dev/null
  echo "${args[*]}" >"$configured"
fi

targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
