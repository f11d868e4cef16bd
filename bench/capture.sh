#!/usr/bin/env bash
# bench/capture.sh [BUILD_DIR] [SHORT_SECONDS LONG_SECONDS SPEED]: CPU time per second of audio
# while a push-to-talk shortcut is held, a short hold (default 10 s) beside a long one (default
# 10 minutes, in real time: this takes as long; SPEED > 1 feeds the long hold faster), and the
# release-to-stop time at the end of the long hold, against a private PulseAudio daemon. Goals:
# the ratio long/short under 1.5, under 1 % of a core, the stop under 60 ms.
set -euo pipefail
build="${1:-build}"
shift || true
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
probe="$build/bin/capture_cost_probe"
[[ -x "$probe" ]] || { echo "capture_cost_probe not built; skipped"; exit 0; }
exec "$root/scripts/with-pulse.sh" -- "$probe" "$@"
