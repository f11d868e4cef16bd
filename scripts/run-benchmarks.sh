#!/usr/bin/env bash
# Runs every benchmark executable that the build produced (bench_* in build/bin). Benchmarks that
# need real components wrap themselves in with-x11.sh / with-pulse.sh through their own scripts.
set -euo pipefail
build="${1:-build}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
shopt -s nullglob
status=0
for bench in "$build"/bin/bench_*; do
  echo "== $(basename "$bench")"
  "$bench" || status=1
done
for script in "$root"/bench/*.sh; do
  echo "== $(basename "$script")"
  "$script" "$build" || status=1
done
exit $status
