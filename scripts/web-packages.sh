#!/usr/bin/env bash
# web-packages.sh: installs the page's packages from the committed lock file unless node_modules
# is already in step with it. Both install-deps.sh and the build call it, so one stamp tells them
# apart and a clean build runs npm ci once.
set -euo pipefail
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)"
stamp="$web/node_modules/.install-stamp"
if [[ -f "$stamp" && ! "$web/package-lock.json" -nt "$stamp" && ! "$web/package.json" -nt "$stamp" ]]; then
  exit 0
fi
cd "$web"
npm ci --no-audit --no-fund --loglevel=error
touch "$stamp"
