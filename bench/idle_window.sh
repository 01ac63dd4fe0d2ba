#!/usr/bin/env bash
# The window's cost while nothing changes (not run by CI): the web process's CPU use, the whole
# program's, the window's repaints per second and the web process's memory over SECONDS_RUN
# seconds each, with a kept list of DOWNLOADS downloads none of which runs, the 3D view open and
# turning, open and still, then closed. Runs under its own X server (Xvfb, so WebGL and the
# compositor use Mesa's software renderer) and session bus, in a window of the program's default
# size. The machine's load goes with the figures.
#   SECONDS_RUN=30 DOWNLOADS=20 PICTURES=/tmp/idle-window bench/idle_window.sh
# PROGRAM=path measures another build of the program (an older one, to compare); the web view's
# own variables pass through, e.g. WEBKIT_DISABLE_COMPOSITING_MODE=1.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
[[ ${NO_BUILD:-} == 1 ]] || cmake --build "$build" -j4 --target dz_idle_window dirozadorira >/dev/null
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- "$build/bench/dz_idle_window" "${PROGRAM:-$build/src/dirozadorira}" \
  "${SECONDS_RUN:-30}" "${DOWNLOADS:-20}" ${PICTURES:+"$PICTURES"}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
