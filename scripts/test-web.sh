#!/usr/bin/env bash
# The web page's tests: the playback loop on its own in node, then the built
# page in the system's headless browser against flitool's pictures. Needs a
# native build for flitool and the demo (scripts/test.sh makes build/dev).
#
#   scripts/test-web.sh [NATIVE_BUILD_DIR [WEB_BUILD_DIR]]
# The page is built (again, if out of date) in WEB_BUILD_DIR, by default the
# folder where the native build keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(realpath -m "${1:-build/dev}")
web=$(realpath -m "${2:-$native/web}")
for tool in node npm; do
  command -v "$tool" >/dev/null 2>&1 || { echo "test-web: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "test-web: chromium is missing (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$native/bin/flitool" ] || { echo "test-web: no $native/bin/flitool: build the native tree first" >&2; exit 1; }

scripts/build-web.sh "$web" >/dev/null
# The test driver's packages, as pinned by its lock file, in the build tree.
modules="$web/test-node"
mkdir -p "$modules"
if ! cmp -s web/tests/package-lock.json "$modules/package-lock.json" || [ ! -d "$modules/node_modules" ]; then
  cp web/tests/package.json web/tests/package-lock.json "$modules/"
  (cd "$modules" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
scratch="$web/test-scratch"
rm -rf "$scratch"
mkdir -p "$scratch"
NODE_PATH="$modules/node_modules" \
PAGE_DIR="$web/page" FLITOOL="$native/bin/flitool" \
DEMO_FLI="$native/share/cinaro/demo.fli" FUZZ_SEEDS="$PWD/fuzz/seeds" \
SCRATCH="$scratch" CHROMIUM="$browser" ASAN_OPTIONS=detect_leaks=0 \
  sh -c 'node --test web/tests/playback.test.js && node --test web/tests/page.test.js'
