#!/usr/bin/env bash
# Kill -9 rounds (not run by CI): dz-headless (JSON-lines mode) downloads $COUNT files of $KIB KiB
# from nginx on 127.0.0.1, 5 at a time, added $BATCH to an add_batch_downloads call; each round
# starts the program on the same data directory, adds the batches not yet answered, resumes
# everything, and kills it with SIGKILL at a random moment (up to $MAX_KILL_MS ms in). After every
# kill the state file must
#   - parse, and hold every download whose add was answered;
#   - pair no position with bytes that are not in the file: every Completed download's file equals
#     the served one, and every chunk's bytes from its start up to its saved position do too.
# A last round runs to the end: every download Completed, every file exact. Files in the folder
# that no download's path names (a new file whose claim the kill cut off, after which the download
# started again under a " (n)" name) are counted, not failed; so are files that hold bytes while
# the state file has no identity for them yet (their owner mark is what claims them).
#   ROUNDS=20 COUNT=2000 KIB=64 bench/kill_rounds.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_DIR:-/tmp/dz-kill-rounds}
rounds=${ROUNDS:-20}
count=${COUNT:-2000}
kib=${KIB:-64}
batch=${BATCH:-500}
max_kill_ms=${MAX_KILL_MS:-3000}
port=${PORT:-18083}
headless=${HEADLESS:-$root/build/release/src/headless/dz-headless}

command -v nginx >/dev/null || apt-get install -y nginx-light >/dev/null

source "$root/bench/serve_files.sh"
for ((i = 0; i < count; i++)); do random_file "$work/www/k/k$i.bin" $((kib * 1024)); done
serve_files "$work" "$port"

rm -rf "$work/data" "$work/out" && mkdir -p "$work/data/DiroZadorira" "$work/out"
python3 - "$headless" "$work" "$port" "$count" "$batch" "$rounds" "$max_kill_ms" <<'PY'
import json, os, random, signal, subprocess, sys, threading, time

headless, work, port, count, batch, rounds, max_kill_ms = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
data = os.path.join(work, "data", "DiroZadorira")
out = os.path.join(work, "out")
www = os.path.join(work, "www", "k")
state_path = os.path.join(data, "downloads_state.json")
env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), HOME=work)
with open(os.path.join(data, "settings.json"), "w") as f:
    json.dump({"max_concurrent_downloads": 5, "default_chunks_count": 8, "default_save_dir": out,
               "speed_limit_kbps": None, "auto_start": True,
               "show_completion_notification": False, "play_completion_sound": False}, f)

urls = [f"http://127.0.0.1:{port}/k/k{i}.bin" for i in range(count)]
batches = [urls[i:i + batch] for i in range(0, count, batch)]
answered = {}  # batch number -> ids its answer returned
sources = {}


def source(url):
    name = url.rsplit("/", 1)[1]
    if name not in sources:
        with open(os.path.join(www, name), "rb") as f:
            sources[name] = f.read()
    return sources[name]


class Program:
    def __init__(self):
        self.proc = subprocess.Popen([headless], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.replies = {}
        self.next_id = 0
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            if not line.endswith(b"\n"):
                break  # cut off by the kill: that answer never arrived
            reply = json.loads(line)
            with self.lock:
                self.replies[reply["id"]] = reply

    def send(self, cmd, args):
        self.next_id += 1
        line = json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n"
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()
        return self.next_id

    def reply(self, request):
        with self.lock:
            return self.replies.get(request)


def check(label, final=False):
    """Checks the state file against what was answered and what is on disk."""
    with open(state_path, "rb") as f:
        items = json.loads(f.read())
    by_id = {item["id"]: item for item in items}
    returned = [i for ids in answered.values() for i in ids]
    missing = [i for i in returned if i not in by_id]
    bad = []
    statuses = {}
    for item in items:
        statuses[item["status"]] = statuses.get(item["status"], 0) + 1
        want = source(item["url"])
        path = item["save_path"]
        if item["status"] == "Completed":
            try:
                with open(path, "rb") as f:
                    have = f.read()
            except OSError as e:
                bad.append(f"{item['filename']}: Completed, {e}")
                continue
            if have != want:
                bad.append(f"{item['filename']}: Completed but its file differs")
            continue
        positions = [(c["start_byte"], c["current_byte"]) for c in item["chunks"]
                     if c["current_byte"] > c["start_byte"]]
        if not positions:
            continue
        try:
            with open(path, "rb") as f:
                have = f.read()
        except OSError as e:
            bad.append(f"{item['filename']}: positions saved, {e}")
            continue
        for start, end in positions:
            if have[start:end] != want[start:end]:
                bad.append(f"{item['filename']}: bytes {start}..{end} saved but not in the file")
    claimed = {os.path.basename(item["save_path"]) for item in items}
    unclaimed = len([n for n in os.listdir(out) if n not in claimed])
    # Files that hold bytes while the state file has no identity for them yet: only their owner
    # mark tells the next start that they are the downloads' own.
    marked_only = 0
    for item in items:
        identity = (item.get("file_identity") or "").split(":")
        if item.get("file_created") and (len(identity) != 4 or identity[1] == "0"):
            try:
                marked_only += os.path.getsize(item["save_path"]) > 0
            except OSError:
                pass
    print(f"{label}: {len(items)} in the file, {len(returned)} answered adds, missing "
          f"{len(missing)}, statuses {dict(sorted(statuses.items()))}, unclaimed files "
          f"{unclaimed}, known by their mark {marked_only}, faults {len(bad)}", flush=True)
    for line in bad[:10]:
        print("   ", line)
    # An add whose answer the kill cut off may have been made: sent again, it adds its downloads
    # twice, so the list can hold more than COUNT downloads.
    if final and statuses.get("Completed", 0) != len(items):
        bad.append("not every download Completed")
    return not missing and not bad


ok = True
for round_number in range(1, rounds + 1):
    final = round_number == rounds
    program = Program()
    started = time.monotonic()
    pending = {}
    for number, urls_of_batch in enumerate(batches):
        if number in answered:
            continue
        items = [{"url": u, "save_dir": out, "start_now": True} for u in urls_of_batch]
        pending[program.send("add_batch_downloads", {"items": items})] = number
    program.send("resume_all", {})
    kill_at = started + random.uniform(0.02, max_kill_ms / 1000)
    while True:
        for request, number in list(pending.items()):
            reply = program.reply(request)
            if reply is not None:
                if not reply.get("ok"):
                    print("add failed:", reply, flush=True)
                    ok = False
                answered[number] = [item["id"] for item in reply.get("value") or []]
                del pending[request]
        if final:
            poll = program.send("get_global_stats", {})
            while program.reply(poll) is None:
                time.sleep(0.01)
            stats = program.reply(poll)["value"]
            idle = stats["active_downloads_count"] + stats["queued_downloads_count"] == 0
            if not pending and (stats["active_downloads_count"] + stats["queued_downloads_count"] == 0 and stats["completed_downloads_count"] >= count or
                                (idle and time.monotonic() - started > 5)):
                break
            time.sleep(0.2)
        elif time.monotonic() >= kill_at:
            break
        else:
            time.sleep(0.002)
    if final:
        program.proc.stdin.close()  # the program answers what is left, writes its saves, exits
        program.proc.wait(timeout=60)
        label = f"round {round_number} (to the end, exit)"
    else:
        program.proc.send_signal(signal.SIGKILL)
        program.proc.wait()
        label = f"round {round_number} (killed at {1000 * (time.monotonic() - started):.0f} ms)"
    ok = check(label, final) and ok

print("PASS" if ok else "FAIL")
sys.exit(0 if ok else 1)
PY
