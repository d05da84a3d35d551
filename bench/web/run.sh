#!/usr/bin/env bash
# Runs bench/web/page_bench.js on FILE (default the corpus's a.fli), with
# the browser, the page and flitool pinned to the same two CPUs.
#
#   bench/web/run.sh [FILE] [NATIVE_RELEASE_BUILD]
# Needs: a release build (cmake --preset release && cmake --build --preset
# release), whose tree also holds the page, the test driver's packages
# (scripts/test-web.sh installs them), ffmpeg, mpv and xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/../.."
file=$(realpath "${1:-/work/shared/corpus/a.fli}")
native=$(realpath -m "${2:-build/release}")
scripts/build-web.sh "$native/web" >/dev/null
modules=""
for m in "$native/web/test-node" "$PWD/build/dev/web/test-node"; do
  [ -d "$m/node_modules" ] && { modules=$m; break; }
done
[ -n "$modules" ] || { echo "bench: run scripts/test-web.sh once to install the test driver" >&2; exit 1; }
cpus=${CPUS:-2,3}
NODE_PATH="$modules/node_modules" PAGE_DIR="$native/web/page" \
FLITOOL="$native/bin/flitool" CHROMIUM=$(command -v chromium) FILE="$file" \
WORK="$native/web/bench-scratch" \
  taskset -c "$cpus" node bench/web/page_bench.js
