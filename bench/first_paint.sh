#!/usr/bin/env bash
# How long the real window takes to show its page (not run by CI): from the start of the program
# to the first frame with the page's content (and with the whole window's, the 3D view's scene
# too; see first_paint.cpp), with an empty list and with a kept list, as the
# median of several runs after one warm-up. Runs under its own X server (Xvfb) and session bus.
# The machine's load goes with the figures: on a busy machine they say little, and the page must
# settle within WATCH seconds (a run that has not shows -1).
#   RUNS=7 DOWNLOADS="0 12" WATCH=10 PICTURES=/tmp/first-paint bench/first_paint.sh
# PROGRAM=path measures another build of the program (an older one, to compare).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[[ ${NO_BUILD:-} == 1 ]] || "$root/scripts/build.sh" >/dev/null
build=$root/build/release
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for n in ${DOWNLOADS:-0 12}; do
  pictures=()
  [[ -n ${PICTURES:-} ]] && pictures=("$PICTURES/list-$n")
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    dbus-run-session -- "$build/bench/dz_first_paint" "${PROGRAM:-$build/src/dirozadorira}" \
    "${RUNS:-7}" "$n" "${WATCH:-10}" "${pictures[@]}"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
