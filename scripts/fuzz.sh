#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (their own build tree, build/fuzz)
# and runs each of them under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh            each target for 300 s
#   scripts/fuzz.sh --smoke    each target for 30 s (part of scripts/test.sh)
#   scripts/fuzz.sh SECONDS    each target for SECONDS
#
# Seeds: fuzz/seeds/<target>/, plus ../shared/corpus when it exists. New
# inputs go to fuzz/corpus-run/<target>/, crashes to build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
case "${1:-}" in
  --smoke) seconds=30 ;;
  "") ;;
  *[!0-9]*) echo "usage: scripts/fuzz.sh [--smoke | SECONDS]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

build=build/fuzz
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi

shared=../shared/corpus
mkdir -p "$build/artifacts"
status=0
for target in decode_frame info flc; do
  work=fuzz/corpus-run/$target
  mkdir -p "$work"
  seeds=(fuzz/seeds/$target)
  if [ -d "$shared" ]; then
    if [ "$target" = flc ]; then
      extra=$build/shared-flc
      mkdir -p "$extra"
      for f in "$shared"/*.flc "$shared"/hostile/*.flc; do
        [ -f "$f" ] && cp "$f" "$extra/"
      done
      seeds+=("$extra")
    elif [ "$target" = info ]; then
      seeds+=("$shared" "$shared/hostile")
    else
      # The decoder gets frames: each file's bytes from its first frame on.
      extra=$build/shared-frames
      mkdir -p "$extra"
      for f in "$shared"/*.fl? "$shared"/hostile/*.fl?; do
        [ -f "$f" ] && tail -c +129 "$f" >"$extra/$(basename "$f").frame"
      done
      seeds+=("$extra")
    fi
  fi
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$work" "${seeds[@]}" >"$build/$target.log" 2>&1; then
    echo "fuzz_$target FAILED; see $build/$target.log and $build/artifacts/" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log" || true
  fi
done
if [ "$status" -eq 0 ]; then
  echo "fuzz: no crash, hang or sanitizer report in either target"
else
  echo "fuzz: failures found" >&2
fi
exit "$status"
