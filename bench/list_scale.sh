#!/usr/bin/env bash
# Long-list benchmark (not run by CI): for each N in SIZES (default "1000 10000") builds a state
# file of N downloads and measures
#   - the core (bench/list_scale.cpp): loading, get_all_downloads through the dispatcher, one
#     save, add_download with a loopback probe, resume_all then pause_all (and what pause_all
#     started on its way);
#   - dz-headless --http on that file: start-up until it answers, get_all_downloads over loopback
#     HTTP (median of RUNS) and the peak resident memory afterwards.
# PAUSE_MAX_N skips resume_all/pause_all for larger lists (an O(n^2) pause_all takes hours).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
sizes=${SIZES:-1000 10000}
runs=${RUNS:-5}
pause_max=${PAUSE_MAX_N:-1000000000}
cmake --build "$build" -j4 --target dz_list_scale dz-headless >/dev/null
work=$(mktemp -d /tmp/dz-list-scale.XXXXXX)
trap 'rm -rf "$work"' EXIT

for n in $sizes; do
  echo "== $n downloads"
  flags=(--runs "$runs")
  ((n > pause_max)) && flags+=(--skip-pause)
  "$build/bench/dz_list_scale" "$work/core" "$n" "${flags[@]}"
  mkdir -p "$work/data/DiroZadorira"
  cp "$work/core/downloads_state.json" "$work/data/DiroZadorira/"
  python3 - "$build/src/headless/dz-headless" "$work" "$runs" <<'PY'
import http.client, os, re, statistics, subprocess, sys, time
headless, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
env = dict(os.environ, XDG_DATA_HOME=work + "/data", HOME=work)
err = open(work + "/err", "w+")
start = time.monotonic()
proc = subprocess.Popen([headless, "--http", "0"], env=env, stdout=subprocess.PIPE, stderr=err)
token = proc.stdout.readline().decode().strip()
port = None
while port is None:
    err.seek(0)
    m = re.search(r"127\.0\.0\.1:(\d+)", err.read())
    if m: port = int(m.group(1))
    else: time.sleep(0.001)
def invoke(cmd):
    c = http.client.HTTPConnection("127.0.0.1", port)
    c.request("POST", "/invoke/" + cmd, body="{}", headers={
        "Authorization": "Bearer " + token, "Content-Type": "application/json"})
    body = c.getresponse().read()
    c.close()
    return body
invoke("get_settings")
print("headless_startup_ms=%.1f" % ((time.monotonic() - start) * 1000))
times = []
for _ in range(runs):
    t = time.monotonic(); size = len(invoke("get_all_downloads")); times.append((time.monotonic() - t) * 1000)
print("headless_get_all_downloads_ms=%.1f\nheadless_reply_bytes=%d" % (statistics.median(times), size))
status = open("/proc/%d/status" % proc.pid).read()
print("headless_peak_rss_mib=%.0f" % (int(re.search(r"VmHWM:\s+(\d+)", status).group(1)) / 1024))
proc.terminate(); proc.wait()
PY
done
