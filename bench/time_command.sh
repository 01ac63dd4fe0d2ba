# Sourced by the transfer benchmarks (after setting $work): timing one command.

# measure OUT COMMAND...: runs COMMAND under /usr/bin/time into a fresh $work/out and appends
# "wall user sys maxrss_kib" to OUT; a failed command ends the benchmark with its error output.
measure() {
  local out=$1
  shift
  rm -rf "$work/out" && mkdir -p "$work/out"
  sync
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  }
  cat "$work/time.txt" >>"$out"
}
