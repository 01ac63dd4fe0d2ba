#!/usr/bin/env bash
# Pause benchmark (not run by CI): what a pause of a large download costs now that it waits for
# the stopped run and flushes the file's data (fdatasync) before saving the positions. Serves a
# random file from nginx on 127.0.0.1, starts it with 16 chunks into $BENCH_DIR/out (on the disk
# of $BENCH_DIR, default /var/tmp/dz-pause-bench) and pauses it at AT_MIB; median of RUNS runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_DIR:-/var/tmp/dz-pause-bench}
runs=${RUNS:-5}
port=${PORT:-18081}
size_mib=${SIZE_MIB:-1024}
at_mib=${AT_MIB:-512}

command -v nginx >/dev/null || apt-get install -y nginx-light >/dev/null
"$root/scripts/build.sh" >/dev/null
pause=$root/build/release/bench/dz_pause

source "$root/bench/serve_files.sh"
random_file "$work/www/big.bin" $((size_mib * 1048576))
serve_files "$work" "$port"

echo "== pause of a $size_mib MiB download at $at_mib MiB, 16 chunks, $runs runs"
rm -f "$work/pause.txt"
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/out" && mkdir -p "$work/out"
  sync
  "$pause" "http://127.0.0.1:$port/big.bin" "$work/out" --chunks 16 --at-mib "$at_mib" |
    tee -a "$work/pause.txt"
done
sed 's/.*pause_seconds=\([0-9.]*\).*/\1/' "$work/pause.txt" | sort -g |
  awk '{a[NR]=$1} END {printf "median pause: %.3f s\n", a[int((NR+1)/2)]}'
