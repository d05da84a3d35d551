#!/usr/bin/env bash
# Serves the built page (scripts/build-web.sh) on this machine only:
#   scripts/serve-web.sh [PORT] [BUILD_DIR]     then open http://localhost:PORT/
# Files to play can be put beside it and named with ?src=NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8000}
page=${2:-build/web}/page
if [ ! -f "$page/index.html" ]; then
  echo "serve-web: no page in $page: run scripts/build-web.sh first" >&2
  exit 1
fi
echo "serve-web: http://localhost:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$page"
