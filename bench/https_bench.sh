#!/usr/bin/env bash
# HTTPS transfer benchmark (not run by CI): what TLS costs on top of the transfer. nginx serves
# random files over TLS on 127.0.0.1 under a test root that every tool is told to trust; median of
# RUNS interleaved runs, wall time and CPU seconds (user+sys):
#   1. one 1 MiB file: ours with the settings' default of 8 chunks, curl, aria2c (defaults);
#   2. the same file, ours with 1, 4, 16 and 32 chunks: CPU against the chunk count;
#   3. one $BIG_MIB MiB file: ours with 16 chunks, aria2c with 16 connections, curl one stream.
# FETCH=path measures another build of dz_fetch (no build then). Everything lives under $BENCH_DIR
# (default /tmp/dz-https-bench); nginx is stopped on exit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_DIR:-/tmp/dz-https-bench}
runs=${RUNS:-5}
port=${PORT:-18443}
big_mib=${BIG_MIB:-1024}

need() { command -v "$1" >/dev/null || { apt-get install -y "$2" >/dev/null; }; }
need nginx nginx-light
need aria2c aria2
need curl curl
need openssl openssl
[[ -x /usr/bin/time ]] || apt-get install -y time >/dev/null

[[ -n ${FETCH:-} ]] || "$root/scripts/build.sh" >/dev/null
fetch=${FETCH:-$root/build/release/bench/dz_fetch}

mkdir -p "$work/out"
source "$root/bench/serve_files.sh"
random_file "$work/www/small.bin" 1048576
random_file "$work/www/big.bin" $((big_mib * 1048576))
serve_files "$work" "$port" "" https
base=https://127.0.0.1:$port
ca=$work/tls/root.pem
export DZ_BENCH_ROOTS=$ca

source "$root/bench/time_command.sh"

# run_tool TIMES TOOL PATH [CHUNKS]: ours (CHUNKS, or the settings' default), curl, aria (one
# connection, aria2c's defaults), aria16 (16 connections), then checks the file.
run_tool() {
  local out=$1 tool=$2 path=$3 chunks=${4:-}
  case $tool in
    ours) measure "$out" "$fetch" "$base/$path" "$work/out" ${chunks:+--chunks "$chunks"} --name f ;;
    curl) measure "$out" curl -sS --cacert "$ca" -o "$work/out/f" "$base/$path" ;;
    aria) measure "$out" aria2c --no-conf -q --ca-certificate="$ca" -d "$work/out" -o f "$base/$path" ;;
    aria16) measure "$out" aria2c --no-conf -q --ca-certificate="$ca" -x16 -s16 -k1M \
      --file-allocation=falloc -d "$work/out" -o f "$base/$path" ;;
  esac
  cmp -s "$work/out/f" "$work/www/$path" || {
    echo "differs: $tool $path" >&2
    exit 1
  }
}

median() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
cpu_median() { awk '{print $2+$3}' "$1" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
row() { printf "%-10s %8.3f %8.3f\n" "$1" "$(median "$2" 1)" "$(cpu_median "$2")"; }

rm -f "$work"/*.times
echo "load before: $(uptime)"
for ((i = 0; i < runs; i++)); do
  case $((i % 3)) in
    0) order="ours curl aria" ;;
    1) order="curl aria ours" ;;
    2) order="aria ours curl" ;;
  esac
  for tool in $order; do run_tool "$work/small-$tool.times" "$tool" small.bin; done
  for chunks in 1 4 16 32; do run_tool "$work/chunks-$chunks.times" ours small.bin "$chunks"; done
done
echo "== 1. one 1 MiB file over HTTPS, median of $runs (interleaved)"
printf "%-10s %8s %8s\n" tool wall_s cpu_s
for tool in ours curl aria; do row "$tool" "$work/small-$tool.times"; done
echo "== 2. the same file, ours by chunk count"
for chunks in 1 4 16 32; do row "$chunks chunks" "$work/chunks-$chunks.times"; done

for ((i = 0; i < runs; i++)); do
  case $((i % 3)) in
    0) order="ours aria16 curl" ;;
    1) order="aria16 curl ours" ;;
    2) order="curl ours aria16" ;;
  esac
  for tool in $order; do run_tool "$work/big-$tool.times" "$tool" big.bin 16; done
done
echo "== 3. one $big_mib MiB file over HTTPS, median of $runs (interleaved)"
printf "%-10s %8s %8s\n" tool wall_s cpu_s
for tool in ours aria16 curl; do row "$tool" "$work/big-$tool.times"; done
echo "load after: $(uptime)"
