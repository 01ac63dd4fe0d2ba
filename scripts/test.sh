#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native tests (ctest), the web
# interface's lint, its unit tests (vitest) and its browser tests. SANITIZE=thread|address runs the core
# tests under that sanitizer instead.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/format.sh" --check
"$root/scripts/build.sh"

flavour=${SANITIZE:-release}
if [[ -n ${SANITIZE:-} ]]; then
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  export ASAN_OPTIONS="detect_leaks=1"
  ctest --test-dir "$root/build/$flavour" -L core -j "$(nproc)" --output-on-failure
  exit 0
fi

ctest --test-dir "$root/build/$flavour" -j "$(nproc)" --output-on-failure

if [[ -f $root/ui/package.json ]]; then
  source "$root/scripts/page_node.sh"
  dz_use_page_node "$root"
  (cd "$root/ui" && npm run --silent lint && npm run --silent test)
  if grep -q '"test:browser"' "$root/ui/package.json"; then
    (cd "$root/ui" && DZ_BUILD_DIR="$root/build/$flavour" npm run --silent test:browser)
  fi
fi
