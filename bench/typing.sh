#!/usr/bin/env bash
# bench/typing.sh [BUILD_DIR] [ROUNDS]: typing a 200-character mixed text under the de layout,
# the key layer beside xdotool's `type`, on a private display. Goal: ours exact, and at least as
# fast as xdotool at equal correctness (xdotool's correctness as measured).
set -euo pipefail
build="${1:-build}"
rounds="${2:-3}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
probe="$build/bin/typing_probe"
[[ -x "$probe" ]] || { echo "typing_probe not built; skipped"; exit 0; }
exec "$root/scripts/with-x11.sh" -- bash -c 'setxkbmap de && exec "$0" "$1"' "$probe" "$rounds"
