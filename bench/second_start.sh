#!/usr/bin/env bash
# second_start.sh [BUILD] [ROUNDS]
# A second start of the program while it runs: the time from exec until the second process has
# handed over to the running one and ended, beside a bare `xdpyinfo` (one X connection and its
# queries) on the same display, the floor for any X client, and beside a program that only loads
# the program's libraries and ends (second_start_floor), the floor for this executable. One
# warm-up round is discarded and the three take turns in going first. Runs on its own Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-10}"
first_program="$build/bin/quorvane-test"
program="$build/bin/quorvane"
floor="$build/bin/second_start_floor"
[[ -x "$first_program" && -x "$program" && -x "$floor" ]] ||
  { echo "second_start.sh: build quorvane, quorvane-test and second_start_floor first" >&2; exit 1; }

if [[ -z "${QUORVANE_BENCH_INSIDE:-}" ]]; then
  export QUORVANE_BENCH_INSIDE=1
  exec "$root/scripts/with-x11.sh" -- "${BASH_SOURCE[0]}" "$build" "$rounds"
fi

work=$(mktemp -d /tmp/qv-bench-XXXXXX)
first=""
cleanup() {
  [[ -z "$first" ]] || { kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{config,data,cache,run} && chmod 700 "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
# The update check and the page's fonts go to a loopback port where nothing listens.
export https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost

# The running instance, once its page has started asking.
mkfifo "$work/out"
exec {out}<>"$work/out"
QUORVANE_TEST_REPORT_READY=1 "$first_program" >"$work/out" 2>"$work/first.err" &
first=$!
ready=""
while [[ -z "$ready" ]] && read -r -t 60 -u "$out" line; do
  [[ "$line" == "main page ready" ]] && ready=1
done
[[ -n "$ready" ]] || { cat "$work/first.err" >&2; echo "second_start.sh: the first start did not get ready" >&2; exit 1; }

# once KIND: appends the milliseconds of one run of KIND to $work/KIND.
once() {
  local kind=$1 start end
  start=$EPOCHREALTIME
  case $kind in
    second)
      "$program" >/dev/null 2>"$work/second.err" ||
        { cat "$work/second.err" >&2; echo "second_start.sh: the second start failed" >&2; exit 1; } ;;
    floor) "$floor" ;;
    xdpyinfo) xdpyinfo >/dev/null ;;
  esac
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }' >>"$work/$kind"
}

kinds=(second floor xdpyinfo)
for ((i = 0; i <= rounds; i++)); do
  for ((k = 0; k < 3; k++)); do once "${kinds[(i + k) % 3]}"; done
  # The first round warms the system's caches for all three; it is not counted.
  ((i > 0)) || for kind in "${kinds[@]}"; do : >"$work/$kind"; done
done

stats() {  # "min median" of a file of numbers
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print v[1], m }'
}
read -r smin smed < <(stats "$work/second")
read -r fmin fmed < <(stats "$work/floor")
read -r xmin xmed < <(stats "$work/xdpyinfo")
echo "A second start of quorvane while one runs, beside a bare xdpyinfo ($rounds rounds after a discarded warm-up)"
printf "  %-34s %9s %9s   %s\n" "" "min ms" "median ms" "median / xdpyinfo"
row() {  # row LABEL MIN MEDIAN
  awk -v l="$1" -v a="$2" -v b="$3" -v x="$xmed" 'BEGIN { printf "  %-34s %9.1f %9.1f   %6.2f\n", l, a, b, b / x }'
}
row "second start" "$smin" "$smed"
row "loading the program's libraries" "$fmin" "$fmed"
row "xdpyinfo" "$xmin" "$xmed"
echo "  (goal: the second start within 3 times xdpyinfo)"
