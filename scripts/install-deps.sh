#!/usr/bin/env bash
# install-deps.sh [TIER...]: installs the missing Debian packages of the given tiers of
# scripts/packages.txt (build, run, test; all three when none is given), then the web packages
# from the committed lock file. Safe to run again: it does nothing when all is there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tiers=("$@")
((${#tiers[@]})) || tiers=(build run test)
for tier in "${tiers[@]}"; do
  grep -qx "\[$tier\]" "$root/scripts/packages.txt" || { echo "install-deps.sh: no tier \"$tier\"" >&2; exit 2; }
done

# The package names under the [TIER] headers asked for.
mapfile -t wanted < <(awk -v tiers=" ${tiers[*]} " '
  /^\s*(#|$)/ { next }
  /^\[.*\]$/ { tier = substr($0, 2, length($0) - 2); next }
  index(tiers, " " tier " ") { print $1 }' "$root/scripts/packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
# node and npm may come from outside Debian on a developer machine; accept working binaries.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "Installing system packages: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  # Another apt-get or an unattended upgrade may hold the package locks: wait for them.
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  "${sudo_cmd[@]}" "${apt[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" "${apt[@]}" install -y -qq "${missing[@]}"
fi

# The page's build tools and its test tools come from one lock file; none downloads a browser.
if [[ -f "$root/web/package-lock.json" ]]; then
  "$root/scripts/web-packages.sh"
fi
