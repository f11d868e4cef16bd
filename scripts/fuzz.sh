#!/usr/bin/env bash
# fuzz.sh [SECONDS] [FUZZER...]
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/ and runs each for SECONDS (default $FUZZ_SECONDS, else 20) from its seed corpus
# in fuzz/corpus/<name>/. New inputs it finds go to build-fuzz/corpus/<name>/ (the seeds are not
# touched); a crash is written to build-fuzz/crashes/ and ends the run with a failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-20}}"
shift || true
jobs="${JOBS:-4}"

# The toolchain first: clang and its fuzzer runtime.
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$root/scripts/fuzz-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target quorvane_fuzzers

if (($#)); then
  fuzzers=("$@")
else
  fuzzers=()
  for dir in "$root"/fuzz/corpus/*/; do fuzzers+=("$(basename "$dir")"); done
fi
mkdir -p "$build/crashes"
status=0
for name in "${fuzzers[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name: ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/bin/$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" \
    "$corpus" "$root/fuzz/corpus/$name" 2>"$build/$name.log"; then
    echo "$name FAILED: see $build/$name.log and $build/crashes/" >&2
    tail -30 "$build/$name.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/$name.log" || true
  fi
done
exit "$status"
