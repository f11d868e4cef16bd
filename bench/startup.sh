#!/usr/bin/env bash
# startup.sh [BUILD] [ROUNDS] [IDLE_SECONDS]
# Start-up of the program: the time from exec to the main window's page having loaded (its first
# command call) and the resident memory of the program's own process once idle; each beside a
# bare WebKitGTK window loading the same page, the floor for this stack. Runs on its own Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-5}"
idle="${3:-3}"
program="$build/bin/quorvane-test"
bare="$build/bin/startup_bare_webview"
[[ -x "$program" && -x "$bare" ]] || { echo "startup.sh: build quorvane-test and startup_bare_webview first" >&2; exit 1; }

if [[ -z "${QUORVANE_BENCH_INSIDE:-}" ]]; then
  export QUORVANE_BENCH_INSIDE=1
  exec "$root/scripts/with-x11.sh" -- "${BASH_SOURCE[0]}" "$build" "$rounds" "$idle"
fi

work=$(mktemp -d /tmp/qv-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
# The process and everything it started (WebKit's web and network processes).
tree_rss_kb() {
  local total=0 pid
  for pid in $1 $(pgrep -P "$1" || true); do
    total=$((total + $(rss_kb "$pid" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# measure NAME MARKER COMMAND...: one round; prints "ms own_kb tree_kb".
measure() {
  local marker=$1; shift
  local out="$work/out" session="$work/session"
  rm -rf "$session" && mkdir -p "$session/run" && chmod 700 "$session/run"
  : >"$out"
  local start end pid
  start=$(date +%s%N)
  XDG_CONFIG_HOME="$session/config" XDG_DATA_HOME="$session/data" XDG_RUNTIME_DIR="$session/run" \
    QUORVANE_TEST_REPORT_READY=1 "$@" >"$out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 3000); do
    grep -q "$marker" "$out" && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/err" >&2; echo "startup.sh: $1 ended early" >&2; return 1; }
    sleep 0.005
  done
  end=$(date +%s%N)
  grep -q "$marker" "$out" || { echo "startup.sh: no \"$marker\" from $1" >&2; kill "$pid"; return 1; }
  sleep "$idle"
  echo "$(((end - start) / 1000000)) $(rss_kb "$pid") $(tree_rss_kb "$pid")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

report() {
  local name=$1 file=$2
  sort -n "$file" | awk -v name="$name" '
    { ms[NR] = $1; own += $2; tree += $3 }
    END { printf "%-22s median %5d ms   own RSS %7.1f MiB   with its processes %7.1f MiB   (%d rounds)\n",
          name, ms[int((NR + 1) / 2)], own / NR / 1024, tree / NR / 1024, NR }'
}

: >"$work/program" && : >"$work/bare"
for ((i = 0; i < rounds; i++)); do
  measure "main page ready" "$program" >>"$work/program"
  measure "page loaded" "$bare" "$root/dist" >>"$work/bare"
done
echo "Start-up: exec to the main page loaded; memory after ${idle} s idle"
report "quorvane" "$work/program"
report "bare WebKitGTK window" "$work/bare"
