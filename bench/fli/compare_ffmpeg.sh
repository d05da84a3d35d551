#!/usr/bin/env bash
# Decode throughput of a real FLI file: flitool bench against ffmpeg's FLI
# decoder, on the same file in the same run.
#
#   bench/fli/compare_ffmpeg.sh [BUILD_DIR] [FILE]
#
# BUILD_DIR is a release build (default build/release); FILE defaults to
# ../shared/corpus/a.fli. Skips (exit 0) when the file or ffmpeg is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/release}
file=${2:-../shared/corpus/a.fli}
loops=1000

if [ ! -f "$file" ]; then
  echo "skipped: $file is not there"
  exit 0
fi
if ! command -v ffmpeg >/dev/null; then
  echo "skipped: ffmpeg is not installed"
  exit 0
fi
if [ ! -x "$build/bin/flitool" ]; then
  echo "no $build/bin/flitool: build a release first (cmake --preset release && cmake --build --preset release)" >&2
  exit 1
fi

ours=$("$build/bin/flitool" bench "$file" --loops "$loops")
echo "flitool: $ours"
ours_fps=$(sed -E 's/.*: ([0-9.]+) frames\/s.*/\1/' <<<"$ours")

# -stream_loop 99 plays the file 100 times (the rate is what counts); ffmpeg reports the frames it
# decoded and, with -benchmark, the real time it took.
log=$(ffmpeg -hide_banner -nostats -benchmark -stream_loop 99 -i "$file" -f null - 2>&1)
frames=$(grep -oE 'frame= *[0-9]+' <<<"$log" | tail -n 1 | grep -oE '[0-9]+')
rtime=$(grep -oE 'rtime=[0-9.]+' <<<"$log" | tail -n 1 | cut -d= -f2)
ffmpeg_fps=$(awk -v f="$frames" -v t="$rtime" 'BEGIN { printf "%.0f", f / t }')
echo "ffmpeg:  $frames frames in ${rtime} s: $ffmpeg_fps frames/s"
awk -v a="$ours_fps" -v b="$ffmpeg_fps" 'BEGIN { printf "ratio:   %.1fx ffmpeg'"'"'s frames per second (goal: 10x)\n", a / b }'
