#!/usr/bin/env bash
# Many-transfers benchmark (not run by CI). Serves random files from nginx on 127.0.0.1 and compares
# our queue (bench/dz_many) against aria2c, median of RUNS alternating runs: wall time (adds with
# their probes included), CPU seconds (user+sys), peak RSS:
#   1. $SMALL_COUNT files of 1 MiB, 5 at a time, default chunks: ours against `aria2c -i list -j5`;
#   2. 20 downloads of $BIG_MIB MiB at once, 16 chunks each: against `aria2c -j20 -x16 -s16`;
#   3. 20 downloads of $BIG_MIB MiB at once, 32 chunks each: ours alone, with the longest copy of
#      the list a poll waited for meanwhile.
# MANY=path runs another build of dz_many (no build then). Everything lives under $BENCH_DIR (default /tmp/dz-many-bench); nginx is stopped on exit.
# SCHEME=https serves the files over TLS instead, under a test root that both tools are told to trust.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_DIR:-/tmp/dz-many-bench}
runs=${RUNS:-3}
port=${PORT:-18081}
small_count=${SMALL_COUNT:-200}
big_mib=${BIG_MIB:-50}
build=$root/build/release

need() { command -v "$1" >/dev/null || { apt-get install -y "$2" >/dev/null; }; }
need nginx nginx-light
need aria2c aria2
[[ -x /usr/bin/time ]] || apt-get install -y time >/dev/null

[[ -n ${MANY:-} ]] || "$root/scripts/build.sh" >/dev/null
many=${MANY:-$build/bench/dz_many}

mkdir -p "$work/out"
source "$root/bench/serve_files.sh"
for ((i = 0; i < small_count; i++)); do random_file "$work/www/small/f$i.bin" 1048576; done
for ((i = 0; i < 20; i++)); do random_file "$work/www/big/b$i.bin" $((big_mib * 1048576)); done
scheme=${SCHEME:-http}
serve_files "$work" "$port" "" "$scheme"
base=$scheme://127.0.0.1:$port
if [[ $scheme == https ]]; then
  export DZ_BENCH_ROOTS=$work/tls/root.pem
  # aria2c on PATH told to trust the test root, so the command lines stay as they are.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nexec %s --ca-certificate=%s "$@"\n' "$(command -v aria2c)" "$DZ_BENCH_ROOTS" >"$work/bin/aria2c"
  chmod +x "$work/bin/aria2c"
  PATH=$work/bin:$PATH
fi

: >"$work/small.list"
for ((i = 0; i < small_count; i++)); do echo "$base/small/f$i.bin" >>"$work/small.list"; done
: >"$work/big.list"
for ((i = 0; i < 20; i++)); do echo "$base/big/b$i.bin" >>"$work/big.list"; done

source "$root/bench/time_command.sh"

# Checks that every file of folder $1 under www arrived whole in out.
check_out() {
  local f
  for f in "$work/www/$1"/*.bin; do cmp -s "$f" "$work/out/$(basename "$f")" || {
    echo "differs: $f" >&2
    exit 1
  }; done
}

median() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
cpu_median() { awk '{print $2+$3}' "$1" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Runs scenario $1 (small, big16) with tool $2 (ours, aria).
run_one() {
  case $1-$2 in
    small-ours) measure "$work/$1-$2.times" "$many" "$work/small.list" "$work/out" --concurrent 5 ;;
    small-aria) measure "$work/$1-$2.times" aria2c --no-conf -q -i "$work/small.list" -j5 -d "$work/out" ;;
    big16-ours) measure "$work/$1-$2.times" "$many" "$work/big.list" "$work/out" --concurrent 20 --chunks 16 ;;
    big16-aria) measure "$work/$1-$2.times" aria2c --no-conf -q -i "$work/big.list" -j20 -x16 -s16 -k1M \
      --file-allocation=falloc -d "$work/out" ;;
  esac
  if [[ $2 == ours ]]; then sed -n 's/.*transfer_seconds=\([0-9.]*\).*max_poll_ms=\([0-9.]*\).*/\1 \2/p' \
    "$work/stdout.txt" >>"$work/$1-$2.inner"; fi
}

report() {  # scenario title
  echo "== $2, median of $runs (alternating)"
  printf "%-6s %8s %8s %10s\n" tool wall_s cpu_s peak_MiB
  for tool in ours aria; do
    local wall cpu rss
    wall=$(median "$work/$1-$tool.times" 1)
    cpu=$(cpu_median "$work/$1-$tool.times")
    rss=$(median "$work/$1-$tool.times" 4)
    printf "%-6s %8.2f %8.2f %10.1f\n" "$tool" "$wall" "$cpu" "$(awk -v r="$rss" 'BEGIN {print r / 1024}')"
    eval "wall_$tool=$wall cpu_$tool=$cpu rss_$tool=$rss"
  done
  awk -v a="$wall_ours" -v b="$wall_aria" -v x="$cpu_ours" -v y="$cpu_aria" -v r="$rss_ours" -v s="$rss_aria" \
    'BEGIN {printf "ratios ours/aria2c: wall %.2f, cpu %.2f, rss %.2f\n", a/b, x/y, r/s}'
  echo "ours: transfer_s max_poll_ms per run:" $(awk '{printf "%s/%s ", $1, $2}' "$work/$1-ours.inner")
}

rm -f "$work"/*.times "$work"/*.inner
for scenario in small big16; do
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then order="ours aria"; else order="aria ours"; fi
    for tool in $order; do
      run_one "$scenario" "$tool"
      [[ $scenario == small ]] && check_out small || check_out big
    done
  done
done
report small "$small_count files of 1 MiB, 5 at a time"
report big16 "20 x $big_mib MiB, 16 chunks each"

echo "== 20 x $big_mib MiB, 32 chunks each (ours), runs of $runs"
for ((i = 0; i < runs; i++)); do
  measure "$work/big32.times" "$many" "$work/big.list" "$work/out" --concurrent 20 --chunks 32
  check_out big
  awk '{printf "wall %s s, cpu %.2f s, peak %.1f MiB; ", $1, $2+$3, $4/1024}' "$work/time.txt"
  sed -n 's/.*transfer_seconds=\([0-9.]*\).*max_poll_ms=\([0-9.]*\).*/transfer \1 s, longest poll \2 ms/p' "$work/stdout.txt"
done

# 4. $TINY_COUNT files of $TINY_KIB KiB, 5 at a time, added 500 to a batch as an import adds them:
#    ours against `aria2c -i list -j5`. Each download is mostly its status changes, so this is what
#    saving the list costs. TINY_COUNT=0 skips it.
tiny_count=${TINY_COUNT:-2000}
tiny_kib=${TINY_KIB:-64}
if ((tiny_count > 0)); then
  for ((i = 0; i < tiny_count; i++)); do random_file "$work/www/tiny/t$i.bin" $((tiny_kib * 1024)); done
  : >"$work/tiny.list"
  for ((i = 0; i < tiny_count; i++)); do echo "$base/tiny/t$i.bin" >>"$work/tiny.list"; done
  rm -f "$work"/tiny-*.times "$work"/tiny-*.inner
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then order="ours aria"; else order="aria ours"; fi
    for tool in $order; do
      echo "load before tiny-$tool: $(uptime | sed 's/.*load average: //')" >>"$work/tiny.load"
      if [[ $tool == ours ]]; then
        measure "$work/tiny-ours.times" "$many" "$work/tiny.list" "$work/out" --concurrent 5
        sed -n 's/.*transfer_seconds=\([0-9.]*\).*max_poll_ms=\([0-9.]*\).*/\1 \2/p' \
          "$work/stdout.txt" >>"$work/tiny-ours.inner"
      else
        measure "$work/tiny-aria.times" aria2c --no-conf -q -i "$work/tiny.list" -j5 -d "$work/out"
      fi
      check_out tiny
    done
  done
  report tiny "$tiny_count files of $tiny_kib KiB, 5 at a time"
  echo "load averages (1, 5, 15 min) before each run:"
  cat "$work/tiny.load" && rm -f "$work/tiny.load"
fi

# 5. Importing $IMPORT_COUNT URLs, $IMPORT_BATCH to a call, added paused (ours alone: the adds
#    with their probes, no transfer). IMPORT_COUNT=0 skips it.
import_count=${IMPORT_COUNT:-10000}
import_batch=${IMPORT_BATCH:-500}
if ((import_count > 0)); then
  # Distinct names, as in a real list (one name repeated would time the renaming instead).
  if [[ $(ls "$work/www/import" 2>/dev/null | wc -l) -ne $import_count ]]; then
    rm -rf "$work/www/import" && mkdir -p "$work/www/import"
    head -c $((import_count * 1024)) /dev/urandom |
      (cd "$work/www/import" && split -b 1024 -a 6 -d --additional-suffix=.bin - i)
  fi
  (cd "$work/www/import" && ls) | sed "s|^|$base/import/|" >"$work/import.list"
  echo "== importing $import_count URLs, $import_batch a call (ours), runs of $runs"
  for ((i = 0; i < runs; i++)); do
    measure "$work/import.times" "$many" "$work/import.list" "$work/out" --batch "$import_batch" \
      --add-only 1
    awk '{printf "wall %s s, cpu %.2f s, peak %.1f MiB; ", $1, $2+$3, $4/1024}' "$work/time.txt"
    cat "$work/stdout.txt"
  done
fi
