#!/usr/bin/env bash
# Transfer benchmark (not run by CI). Serves random files from nginx on 127.0.0.1 and compares:
#   1. unlimited, 1 GiB: our transfer with 16 chunks, aria2c with 16 connections, curl with one
#      stream; median of RUNS alternating runs: wall time, CPU seconds (user+sys) per GiB, peak RSS;
#   2. nginx limit_rate 4m per connection, 256 MiB, 16 chunks: ours against aria2c;
#   3. our own speed limit of 4096 KiB/s: the achieved rate, with 16 chunks and with one stream.
# FETCH=path measures another build of dz_fetch (no build then). Everything lives under $BENCH_DIR
# (default /tmp/dz-bench); nginx is stopped on exit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_DIR:-/tmp/dz-bench}
runs=${RUNS:-5}
limited_runs=${LIMITED_RUNS:-3}
port=${PORT:-18080}
big_mib=${BIG_MIB:-1024}
limited_mib=${LIMITED_MIB:-256}
throttled_mib=${THROTTLED_MIB:-64}

need() { command -v "$1" >/dev/null || { apt-get install -y "$2" >/dev/null; }; }
need nginx nginx-light
need aria2c aria2
need curl curl
[[ -x /usr/bin/time ]] || apt-get install -y time >/dev/null

[[ -n ${FETCH:-} ]] || "$root/scripts/build.sh" >/dev/null
fetch=${FETCH:-$root/build/release/bench/dz_fetch}

mkdir -p "$work/out"
source "$root/bench/serve_files.sh"
random_file "$work/www/big.bin" $((big_mib * 1048576))
random_file "$work/www/limited/mid.bin" $((limited_mib * 1048576))
random_file "$work/www/small.bin" $((throttled_mib * 1048576))
random_file "$work/www/tiny.bin" 1024000  # 10 s at 100 KiB/s
serve_files "$work" "$port" 'location /limited/ { limit_rate 4m; }'
base=http://127.0.0.1:$port

source "$root/bench/time_command.sh"

# Sets CMD to the command line of TOOL (ours, aria, curl1) fetching PATH [CHUNKS] [LIMIT].
command_for() {
  case $1 in
    ours) CMD=("$fetch" "$base/$2" "$work/out" --chunks "${3:-16}") && [[ -n ${4:-} ]] && CMD+=(--limit "$4") ;;
    aria) CMD=(aria2c --no-conf -q -x16 -s16 -k1M --file-allocation=falloc -d "$work/out" -o f "$base/$2") ;;
    curl1) CMD=(curl -sS -o "$work/out/f" "$base/$2") ;;
  esac
  return 0
}
run_tool() {  # times-file tool path [chunks] [limit]
  local out=$1
  shift
  command_for "$@"
  measure "$out" "${CMD[@]}"
}

# Median of column $2 in file $1.
median() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
cpu_median() { awk '{print $2+$3}' "$1" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

rm -f "$work"/*.times
echo "== 1. unlimited, $big_mib MiB, median of $runs (alternating)"
# Correctness first: our download must equal the served file.
run_tool "$work/check.times" ours big.bin
cmp "$work/out/big.bin" "$work/www/big.bin"
for ((i = 0; i < runs; i++)); do
  case $((i % 3)) in
    0) order="ours aria curl1" ;;
    1) order="aria curl1 ours" ;;
    2) order="curl1 ours aria" ;;
  esac
  for tool in $order; do run_tool "$work/$tool.times" "$tool" big.bin; done
done
gib=$(awk -v m="$big_mib" 'BEGIN {print m / 1024}')
printf "%-8s %10s %12s %12s\n" tool wall_s cpu_s/GiB peak_MiB
for tool in ours aria curl1; do
  wall=$(median "$work/$tool.times" 1)
  cpu=$(cpu_median "$work/$tool.times")
  rss=$(median "$work/$tool.times" 4)
  printf "%-8s %10.2f %12.2f %12.1f\n" "$tool" "$wall" "$(awk -v c="$cpu" -v g="$gib" 'BEGIN {print c / g}')" \
    "$(awk -v r="$rss" 'BEGIN {print r / 1024}')"
  eval "wall_$tool=$wall cpu_$tool=$cpu"
done
awk -v a="$wall_ours" -v b="$wall_aria" -v c="$wall_curl1" -v x="$cpu_ours" -v y="$cpu_aria" \
  'BEGIN {printf "ratios: wall ours/aria2c %.2f, ours/curl %.2f; cpu ours/aria2c %.2f\n", a/b, a/c, x/y}'

echo "== 2. nginx limit_rate 4m per connection, $limited_mib MiB, 16 chunks, median of $limited_runs"
for ((i = 0; i < limited_runs; i++)); do
  if ((i % 2 == 0)); then order="ours aria"; else order="aria ours"; fi
  for tool in $order; do run_tool "$work/lim_$tool.times" "$tool" limited/mid.bin; done
done
lo=$(median "$work/lim_ours.times" 1)
la=$(median "$work/lim_aria.times" 1)
awk -v a="$lo" -v b="$la" 'BEGIN {printf "ours %.2f s, aria2c %.2f s, ratio %.3f\n", a, b, a/b}'

# Prints the achieved rate of our transfer of PATH (SIZE_KIB) with CHUNKS under LIMIT KiB/s, measured
# over the transfer itself (after the probe).
limited_rate() {
  rm -f "$work/thr.times"
  run_tool "$work/thr.times" ours "$1" "$3" "$4"
  local secs
  secs=$(sed -n 's/.*transfer_seconds=\([0-9.]*\).*/\1/p' "$work/stdout.txt")
  awk -v s="$secs" -v k="$2" -v c="$3" -v l="$4" \
    'BEGIN {r = k / s; printf "%5d KiB/s, %2d chunks: %.2f s, %.0f KiB/s = %.2f%% of the limit\n", l, c, s, r, 100 * r / l}'
}
echo "== 3. our speed limit: achieved rate"
for chunks in 16 1; do limited_rate small.bin $((throttled_mib * 1024)) "$chunks" 4096; done
for chunks in 32 1; do limited_rate tiny.bin 1000 "$chunks" 100; done
