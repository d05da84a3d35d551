#!/usr/bin/env bash
# Decode throughput of a real FLC or FLI file: flitool bench against
# ffmpeg's decoder on the same file, side by side in each of several rounds.
#
#   bench/flc/compare_ffmpeg.sh [BUILD_DIR] [FILE] [ROUNDS]
#
# BUILD_DIR is a release build (default build/release); FILE defaults to
# ../shared/corpus/2422.flc; ROUNDS to 5. PASSES (default 2000) is how many
# times each side decodes the file. Skips (exit 0) when the file or ffmpeg is
# missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/release}
file=${2:-../shared/corpus/2422.flc}
rounds=${3:-5}
passes=${PASSES:-2000}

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

ours_all=()
theirs_all=()
for round in $(seq 1 "$rounds"); do
  ours=$("$build/bin/flitool" bench "$file" --loops "$passes")
  ours_fps=$(sed -E 's/.*: ([0-9.]+) frames\/s.*/\1/' <<<"$ours")
  # -stream_loop N decodes the file N + 1 times, enough to make its start-up
  # small; ffmpeg reports the frames it decoded and, with -benchmark, the real time.
  log=$(ffmpeg -hide_banner -nostats -benchmark -stream_loop "$((passes - 1))" -i "$file" \
    -f null - 2>&1)
  frames=$(grep -oE 'frame= *[0-9]+' <<<"$log" | tail -n 1 | grep -oE '[0-9]+')
  rtime=$(grep -oE 'rtime=[0-9.]+' <<<"$log" | tail -n 1 | cut -d= -f2)
  theirs_fps=$(awk -v f="$frames" -v t="$rtime" 'BEGIN { printf "%.0f", f / t }')
  printf 'round %d: flitool %s frames/s, ffmpeg %s frames/s (%s frames in %s s), ratio %s\n' \
    "$round" "$ours_fps" "$theirs_fps" "$frames" "$rtime" \
    "$(awk -v a="$ours_fps" -v b="$theirs_fps" 'BEGIN { printf "%.1fx", a / b }')"
  ours_all+=("$ours_fps")
  theirs_all+=("$theirs_fps")
done

# min / median / max of a list of numbers
summary() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.0f / %.0f / %.0f", v[1], m, v[NR] }'
}
med() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "flitool frames/s, min / median / max: $(summary "${ours_all[@]}")"
echo "ffmpeg  frames/s, min / median / max: $(summary "${theirs_all[@]}")"
awk -v a="$(med "${ours_all[@]}")" -v b="$(med "${theirs_all[@]}")" \
  'BEGIN { printf "median ratio: %.1fx ffmpeg'"'"'s frames per second (goal: 10x)\n", a / b }'
