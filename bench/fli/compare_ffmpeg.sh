#!/usr/bin/env bash
# Decode throughput of a real FLI file: flitool bench against ffmpeg's FLI
# decoder, on the same file in the same run (the FLC script, with a.fli).
#
#   bench/fli/compare_ffmpeg.sh [BUILD_DIR] [FILE] [ROUNDS]
#
# BUILD_DIR is a release build (default build/release); FILE defaults to
# ../shared/corpus/a.fli; ROUNDS to 3. Skips (exit 0) when the file or ffmpeg
# is missing.
set -euo pipefail
here=$(dirname "$0")
PASSES=${PASSES:-500} exec "$here/../flc/compare_ffmpeg.sh" "${1:-build/release}" \
  "${2:-../shared/corpus/a.fli}" "${3:-3}"
