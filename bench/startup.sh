#!/usr/bin/env bash
# startup.sh [BUILD] [ROUNDS] [IDLE_SECONDS]
# Start-up of the program: the time from exec to the main window showing the settings (the frame
# in which the page first shows them, on the page's own clock), and the memory of all its
# processes (the program and the WebKit processes it starts) once idle; each beside a bare
# WebKitGTK window loading the same page, the floor for this stack. Every run has its own
# configuration, data, cache and runtime folders; one warm-up round is discarded, and the two
# take turns in going first. Runs on its own Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-5}"
idle="${3:-3}"
program="$build/bin/quorvane-test"
bare="$build/bin/startup_bare_webview"
[[ -x "$program" && -x "$bare" ]] || { echo "startup.sh: build quorvane-test and startup_bare_webview first" >&2; exit 1; }
# The bare window loads the built page from the checkout.
[[ -f "$root/dist/index.html" ]] || { echo "startup.sh: build the page into $root/dist first (make build)" >&2; exit 1; }

if [[ -z "${QUORVANE_BENCH_INSIDE:-}" ]]; then
  export QUORVANE_BENCH_INSIDE=1
  exec "$root/scripts/with-x11.sh" -- "${BASH_SOURCE[0]}" "$build" "$rounds" "$idle"
fi

work=$(mktemp -d /tmp/qv-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The process and everything below it.
tree() {
  ps -e -o pid= -o ppid= | awk -v root="$1" '
    { children[$2] = children[$2] " " $1 }
    END {
      queue[1] = root; n = 1
      for (i = 1; i <= n; i++) {
        print queue[i]
        count = split(children[queue[i]], list, " ")
        for (j = 1; j <= count; j++) queue[++n] = list[j]
      }
    }'
}

# Memory of the processes given: "rss_kb pss_kb private_kb processes".
memory() {
  local pid rss=0 pss=0 private=0 count=0 value
  for pid in "$@"; do
    [[ -r /proc/$pid/smaps_rollup ]] || continue
    value=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || continue
    rss=$((rss + ${value:-0}))
    read -r p q < <(awk '/^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {q += $2} END {print p + 0, q + 0}' \
      "/proc/$pid/smaps_rollup" 2>/dev/null || echo "0 0")
    pss=$((pss + p)) private=$((private + q)) count=$((count + 1))
  done
  echo "$rss $pss $private $count"
}

# run KIND: one start of KIND (quorvane or bare); appends "ms rss pss private processes" to
# $work/KIND.
run() {
  local kind=$1 session
  session=$(mktemp -d "$work/run-XXXX")
  mkdir -p "$session"/{config,data,cache,run} && chmod 700 "$session/run"
  mkfifo "$session/out"
  local out
  exec {out}<>"$session/out"  # open both ends first, so that neither side waits for the other
  (
    export XDG_CONFIG_HOME="$session/config" XDG_DATA_HOME="$session/data"
    export XDG_CACHE_HOME="$session/cache" XDG_RUNTIME_DIR="$session/run"
    # As in the end-to-end tests: the page's fonts and the update check go to a loopback port
    # where nothing listens, for both alike.
    export https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost
    if [[ $kind == quorvane ]]; then
      export QUORVANE_TEST_REPORT_READY=1 QUORVANE_TEST_PAGE_SOCKET="$session/page.sock"
      set -- "$program"
    else
      set -- "$bare" "$root/dist"
    fi
    printf '%s\n' "$EPOCHREALTIME" >"$session/start"
    exec "$@" >"$session/out" 2>"$session/err"
  ) &
  local pid=$! line shown=""
  # Blocking reads of what the program writes, until the line that says the settings are shown
  # (the bare window) or that the page has started asking (the program, whose page then tells
  # the driver when it showed them).
  while [[ -z "$shown" ]] && read -r -t 60 -u "$out" line; do
    case "$line" in
      "settings shown "*) shown=${line#settings shown } ;;
      "main page ready") shown=$("$root/bench/startup/settings_shown.py" "$session/page.sock") || break ;;
    esac
  done
  if [[ -z "$shown" ]]; then
    cat "$session/err" >&2
    echo "startup.sh: $kind did not show its settings" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  sleep "$idle"
  mapfile -t pids < <(tree "$pid")
  local mem
  mem=$(memory "${pids[@]}")
  kill "${pids[@]}" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for p in "${pids[@]}"; do
    while kill -0 "$p" 2>/dev/null; do sleep 0.05; done
  done
  exec {out}>&-
  awk -v start="$(cat "$session/start")" -v shown="$shown" -v mem="$mem" \
    'BEGIN { printf "%.1f %s\n", shown - start * 1000, mem }' >>"$work/$kind"
  rm -rf "$session"
}

: >"$work/quorvane" && : >"$work/bare"
for ((i = 0; i <= rounds; i++)); do
  if ((i % 2 == 0)); then run quorvane; run bare; else run bare; run quorvane; fi
  # The first round warms the system's caches for both; it is not counted.
  if ((i == 0)); then : >"$work/quorvane" && : >"$work/bare"; fi
done

# Column COLUMN of FILE sorted: "min median".
stats() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print v[1], m }'
}
row() {  # row LABEL COLUMN SCALE
  read -r qmin qmed < <(stats "$work/quorvane" "$2")
  read -r bmin bmed < <(stats "$work/bare" "$2")
  awk -v l="$1" -v s="$3" -v a="$qmin" -v b="$qmed" -v c="$bmin" -v d="$bmed" 'BEGIN {
    printf "  %-16s %9.1f %9.1f   %9.1f %9.1f   %6.2f %6.2f\n", l, a / s, b / s, c / s, d / s, a / c, b / d }'
}
echo "Start-up and memory of quorvane-test beside a bare WebKitGTK window with the same page"
echo "($rounds rounds after a discarded warm-up, order alternating; memory after $idle s idle, all processes)"
printf "  %-16s %9s %9s   %9s %9s   %6s %6s\n" "" "quorvane" "" "bare" "" "ratio" ""
printf "  %-16s %9s %9s   %9s %9s   %6s %6s\n" "" min median min median min median
row "to settings, ms" 1 1
row "RSS, MiB" 2 1024
row "PSS, MiB" 3 1024
row "private, MiB" 4 1024
row "processes" 5 1
