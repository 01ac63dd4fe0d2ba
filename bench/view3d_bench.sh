#!/usr/bin/env bash
# The 3D view's cost in the real window (not run by CI): frames per second and CPU use of the
# program and its web processes with the view open on a running 32-chunk download, then with the
# window closed to the tray (nothing may be drawn then). Runs under its own X server (Xvfb, so
# WebGL is Mesa's software renderer) and session bus.
#   SECONDS_PER_RUN=20 bench/view3d_bench.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
build=$root/build/release
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- "$build/bench/dz_view3d_bench" "$build/src/dirozadorira" "${SECONDS_PER_RUN:-20}"
