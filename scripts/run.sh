#!/usr/bin/env bash
# Installs what is missing, builds what the program needs (not the tests and benchmarks) and
# starts DiroZadorira. With nothing changed since the last run it starts at once.
# Run it as the user who will use the program; installing missing packages asks for sudo.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" dirozadorira
exec "$root/build/release/src/dirozadorira"
