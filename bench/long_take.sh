#!/usr/bin/env bash
# bench/long_take.sh [BUILD_DIR] [ROUNDS] [CPU_WORKERS] [SECONDS...]: chat takes of the real
# program held for SECONDS each (10 60 180 unless given), interleaved, ROUNDS times (3 unless
# given), on a private display and PulseAudio daemon, with `stress-ng --cpu CPU_WORKERS` beside
# them (0, the default: no added load). Per take: release to the first byte of the transcription
# upload, the program's CPU time from the release until the rewrite has been typed, and its peak
# memory beside the take's samples plus its WAV. Goals: the longest hold's figures at most 1.5x
# the shortest's; peak memory at most 1.2x the samples plus the WAV.
set -euo pipefail
build="${1:-build}"
rounds="${2:-3}"
workers="${3:-0}"
shift $(($# < 3 ? $# : 3))
holds=("$@")
((${#holds[@]})) || holds=(10 60 180)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
probe="$build/bin/long_take_probe"
program="$build/bin/quorvane-test"
[[ -x "$probe" && -x "$program" ]] || { echo "long_take_probe not built; skipped"; exit 0; }

load_pid=""
stop_load() { [[ -n "$load_pid" ]] && kill "$load_pid" 2>/dev/null && wait "$load_pid" 2>/dev/null; true; }
trap stop_load EXIT
if ((workers > 0)); then
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$workers" --timeout 7200 --quiet &
    load_pid=$!
    echo "Load: stress-ng --cpu $workers"
  else
    echo "stress-ng is not installed: measured without added load"
  fi
fi
echo "Before: $(uptime)"
"$root/scripts/with-pulse.sh" -- "$root/scripts/with-x11.sh" --wm -- "$probe" "$program" "$rounds" \
  "${holds[@]}"
echo "After: $(uptime)"
