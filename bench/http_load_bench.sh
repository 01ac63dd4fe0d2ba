#!/usr/bin/env bash
# Load benchmark of dz-headless --http (not run by CI): REQUESTS sequential requests (default one
# million), each on a fresh connection, with what the server holds printed every EVERY requests
# (address space, RSS, threads, descriptors, mappings); none of it should grow.
#   bench/http_load_bench.sh [DZ_HEADLESS]   (default: build/release/src/headless/dz-headless)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
headless=${1:-$root/build/release/src/headless/dz-headless}
requests=${REQUESTS:-1000000}
every=${EVERY:-100000}
load=${LOAD:-$root/build/release/bench/dz_http_load}
[[ -x $load ]] || cmake --build "$root/build/release" --target dz_http_load >/dev/null

work=$(mktemp -d /tmp/dz-http-load.XXXXXX)
XDG_DATA_HOME=$work/data HOME=$work "$headless" --http 0 >"$work/out" 2>"$work/err" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q listening "$work/err" && break; sleep 0.05; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/err")
token=$(head -n 1 "$work/out")
"$load" "$port" "${token:-none}" "$server" "$requests" "$every"
