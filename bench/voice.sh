#!/usr/bin/env bash
# bench/voice.sh [BUILD_DIR] [TAKES] [CPU_WORKERS]: speech takes played into the voice device of
# the README (a null sink and a remap source over its monitor) on a private PulseAudio daemon and
# X display, recorded from that source as a game hears it, with `stress-ng --cpu CPU_WORKERS`
# beside them (16 unless given; 0: no added load); paplay of the same sound is the reference.
# Goals: no silence over 5 ms inside the speech, its length within 1 % of the reply's, the
# game's push-to-talk key down before the first sound and up after the last.
set -euo pipefail
build="${1:-build}"
takes="${2:-10}"
workers="${3:-16}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
probe="$build/bin/voice_gaps_probe"
player="$build/bin/quorvane_speech_player"
[[ -x "$probe" && -x "$player" ]] || { echo "voice_gaps_probe not built; skipped"; exit 0; }

load_pid=""
stop_load() { [[ -n "$load_pid" ]] && kill "$load_pid" 2>/dev/null && wait "$load_pid" 2>/dev/null; true; }
trap stop_load EXIT
if ((workers > 0)); then
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$workers" --timeout 900 --quiet &
    load_pid=$!
    echo "Load: stress-ng --cpu $workers"
  else
    echo "stress-ng is not installed: measured without added load"
  fi
fi
echo "Before: $(uptime)"
"$root/scripts/with-pulse.sh" -- "$root/scripts/with-x11.sh" -- "$probe" "$player" "$takes"
echo "After: $(uptime)"
