#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test: unit tests, end-to-end tests in a private Xvfb, the web
# page's tests in a headless browser, and a short fuzzing run of the frame decoder, the whole-file inspector, the GIF
# reader with its frame composition and the PNG input.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"
scripts/test-web.sh build/dev
scripts/fuzz.sh --smoke
