#!/usr/bin/env bash
# configure_without_test_tools.sh SOURCE: configures SOURCE in a fresh folder on a machine as
# `make build` leaves it, where no program of the test packages (scripts/packages.txt, [test])
# exists, and checks that the program can be built there and builds none of the tests.
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
work=$(mktemp -d /tmp/qv-configure-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The programs the test packages install.
mapfile -t test_packages < <(awk '/^\[.*\]$/ { tier = $0; next }
  tier == "[test]" && !/^\s*(#|$)/ { print $1 }' "$source_dir/scripts/packages.txt")
declare -A hidden=()
while read -r file; do
  case "$file" in /bin/* | /sbin/* | /usr/bin/* | /usr/sbin/* | /usr/local/bin/*) hidden[${file##*/}]=1 ;; esac
done < <(dpkg-query -L "${test_packages[@]}" 2>/dev/null || true)
[[ -n "${hidden[minisign]:-}" ]] || { echo "no program of the test packages was found to hide" >&2; exit 1; }

# Every other program of PATH, as links in one folder; the folders of PATH themselves are kept
# from CMake's own search, which would find them there.
mkdir "$work/bin"
ignored=()
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
  [[ -d "$dir" ]] || continue
  ignored+=("$dir" "$(readlink -f "$dir")")
  for program in "$dir"/*; do
    name=${program##*/}
    [[ -x "$program" && ! -d "$program" && -z "${hidden[$name]:-}" && ! -e "$work/bin/$name" ]] || continue
    ln -s "$program" "$work/bin/$name"
  done
done
for dir in /bin /sbin /usr/bin /usr/sbin /usr/local/bin /usr/local/sbin; do ignored+=("$dir"); done
ignore_list=$(IFS=';'; echo "${ignored[*]}")

if ! PATH="$work/bin" cmake -S "$source_dir" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_IGNORE_PATH=$ignore_list" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "the configure failed without the test packages' programs" >&2
  exit 1
fi
grep -q "minisign not found: " "$work/configure.log" ||
  { echo "the configure did not say that the tests needing minisign are left out" >&2; exit 1; }

# The program's build: everything it takes, and none of it a test's or a benchmark's.
PATH="$work/bin" ninja -C "$work/build" -t commands quorvane >"$work/commands"
grep -q -- "-o bin/quorvane " "$work/commands" || { echo "the program has no link step" >&2; exit 1; }
if grep -E -- "-o [^ ]*(/tests/|bench/|fuzz/|gtest|gmock)" "$work/commands" >&2; then
  echo "building the program builds the tests above" >&2
  exit 1
fi
echo "configured without: $(printf '%s ' "${!hidden[@]}" | tr ' ' '\n' | sort | tr '\n' ' ')"
echo "the program's build: $(wc -l <"$work/commands") steps"
