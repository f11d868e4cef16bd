#!/usr/bin/env bash
# loopback-only.sh COMMAND [ARG...]: runs COMMAND where only loopback exists (a network namespace
# of its own) and every name lookup goes to a resolver that logs it and finds nothing. Ends with
# COMMAND's code, or 1 with the names on standard error when anything was looked up. Needs root
# (or an unprivileged user namespace).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
(($#)) || { echo "usage: loopback-only.sh COMMAND [ARG...]" >&2; exit 2; }

if [[ -z "${QUORVANE_LOOPBACK_ONLY:-}" ]]; then
  user=()
  [[ $(id -u) -eq 0 ]] || user=(--user --map-root-user)
  QUORVANE_LOOPBACK_ONLY=1 exec unshare "${user[@]}" --net --mount -- "${BASH_SOURCE[0]}" "$@"
fi

work=$(mktemp -d /tmp/qv-offline-XXXXXX)
logger=""
cleanup() {
  [[ -z "$logger" ]] || kill "$logger" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip link set lo up
# An address of each family beside loopback's own, so that lookups made only for configured
# families (getaddrinfo's AI_ADDRCONFIG) are still made; they lie on lo and route nowhere.
ip addr add 192.0.2.1/32 dev lo
ip -6 addr add fd00::1/128 dev lo
printf 'nameserver 127.0.0.1\noptions attempts:1 timeout:1\n' >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf
: >"$work/names"
python3 "$root/scripts/dns-logger.py" "$work/names" "$work/ready" &
logger=$!
while [[ ! -e "$work/ready" ]]; do
  kill -0 "$logger" 2>/dev/null || { echo "loopback-only.sh: the resolver did not start" >&2; exit 1; }
  sleep 0.05
done

code=0
"$@" || code=$?
if [[ -s "$work/names" ]]; then
  echo "loopback-only.sh: names looked up:" >&2
  sort "$work/names" | uniq -c >&2
  exit 1
fi
echo "loopback-only.sh: no name was looked up"
exit "$code"
