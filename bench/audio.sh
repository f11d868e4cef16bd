#!/usr/bin/env bash
# bench/audio.sh [BUILD_DIR] [ROUNDS]: the audio buffering figures against a private PulseAudio
# daemon. Goals: under 30 ms of a take lost at the stop from a clocked source (module-null-source,
# which delivers like a microphone); completion under 50 ms after the last sample was played
# (and never before it).
set -euo pipefail
build="${1:-build}"
rounds="${2:-20}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
probe="$build/bin/audio_buffering_probe"
[[ -x "$probe" ]] || { echo "audio_buffering_probe not built; skipped"; exit 0; }
exec "$root/scripts/with-pulse.sh" -- "$probe" "$rounds"
