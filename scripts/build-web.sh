#!/usr/bin/env bash
# Builds the web page with emscripten into build/web/page/ (index.html and
# its files), beside the native builds. Serve it with scripts/serve-web.sh.
#
#   scripts/build-web.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build/web}")
for tool in emcmake em++; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-web: $tool is missing: scripts/install-deps.sh installs emscripten" >&2
    exit 1
  fi
done
# Emscripten's JavaScript tools load acorn from Debian's module folder, where
# a node from elsewhere does not look.
if [ -d /usr/share/nodejs ]; then
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  emcmake cmake -S web -B "$build" >/dev/null
fi
# Run from a make that hands out job slots and passed them on to us, the
# page's build takes its jobs from those slots. make passes them only to
# commands it knows to be makes: a custom target of the native build gets
# the flags without the open pipe, and must then take jobs of its own (up to
# six), or it would fall back to one.
job_slots_passed() {
  local auth
  [[ "${MAKEFLAGS:-}" == *--jobserver-auth=* ]] || return 1
  auth=${MAKEFLAGS##*--jobserver-auth=}
  auth=${auth%% *}
  case "$auth" in
    fifo:*) [ -p "${auth#fifo:}" ] ;;
    *,*) [ -e "/proc/self/fd/${auth%%,*}" ] && [ -e "/proc/self/fd/${auth#*,}" ] ;;
    *) return 1 ;;
  esac
}
if job_slots_passed; then
  cmake --build "$build"
else
  jobs=$(nproc 2>/dev/null || echo 2)
  [ "$jobs" -le 6 ] || jobs=6
  MAKEFLAGS= cmake --build "$build" -j "$jobs"
fi
echo "build-web: the page is in $build/page/"
