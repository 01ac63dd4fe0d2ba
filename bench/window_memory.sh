#!/usr/bin/env bash
# The web process's memory in the real window with a long list (not run by CI): builds a state file
# of N downloads (with dz_list_scale), starts the program on it under its own X server and session
# bus, and reads the WebKitWebProcess's resident memory once a second while the page polls. Prints
# the peak (VmHWM), the median and the range of the resident size after SETTLE seconds, and the
# CPU seconds the web process and the program used. The machine's load goes with the figures.
#   DOWNLOADS="20 10000" SECONDS_RUN=60 SETTLE=20 PICTURES=/tmp/window-memory bench/window_memory.sh
# PROGRAM=path measures another build of the program (an older one, to compare).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
[[ ${NO_BUILD:-} == 1 ]] || cmake --build "$build" -j4 --target dz_list_scale dirozadorira >/dev/null
program=${PROGRAM:-$build/src/dirozadorira}
seconds=${SECONDS_RUN:-60}
settle=${SETTLE:-20}
work=$(mktemp -d /tmp/dz-window-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for n in ${DOWNLOADS:-20 10000}; do
  home=$work/home-$n
  mkdir -p "$home/.local/share/DiroZadorira"
  "$build/bench/dz_list_scale" "$work/core-$n" "$n" --runs 1 --skip-pause >/dev/null
  cp "$work/core-$n/downloads_state.json" "$home/.local/share/DiroZadorira/"
  picture=
  [[ -n ${PICTURES:-} ]] && mkdir -p "$PICTURES" && picture=$PICTURES/list-$n.png
  cat >"$work/watch.sh" <<'WATCH'
# Runs inside the X server: $1 program, $2 seconds, $3 samples file, $4 picture or empty.
descendants() { for c in $(ps -o pid= --ppid "$1"); do echo "$c"; descendants "$c"; done; }
"$1" >"$3.log" 2>&1 &
app=$!
for ((i = 1; i <= $2; i++)); do
  sleep 1
  for p in $(descendants "$app"); do
    if [[ $(cat "/proc/$p/comm" 2>/dev/null) == WebKitWebProces* ]]; then
      echo "$i $(awk '/VmHWM|VmRSS/ {printf "%s ", $2}' "/proc/$p/status")" >>"$3"
      web=$p
    fi
  done
  [[ -n $4 && $i == $(($2 - 2)) ]] && import -window root "$4"
done
ticks=$(getconf CLK_TCK)
echo "cpu_web_s=$(awk -v t="$ticks" '{print ($14 + $15) / t}' "/proc/${web:-0}/stat" 2>/dev/null)" >>"$3.cpu"
echo "cpu_program_s=$(awk -v t="$ticks" '{print ($14 + $15) / t}' "/proc/$app/stat")" >>"$3.cpu"
kill "$app"
wait "$app" || true
WATCH
  env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" \
    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    dbus-run-session -- bash "$work/watch.sh" "$program" "$seconds" "$work/samples-$n" "$picture" 2>/dev/null
  echo "== $n downloads, ${seconds} s"
  awk '{ if ($2 > peak) peak = $2 } END { printf "web_peak_mib=%d\n", peak / 1024 }' "$work/samples-$n"
  awk -v s="$settle" '$1 >= s { print $3 }' "$work/samples-$n" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) printf "web_rss_mib min=%d median=%d max=%d\n", v[1] / 1024, v[int((NR + 1) / 2)] / 1024, v[NR] / 1024 }'
  cat "$work/samples-$n.cpu"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
