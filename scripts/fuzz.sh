#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the main tree configured with
# -DBUILD_FUZZERS=ON in build/fuzz) and runs each of them under
# AddressSanitizer and UndefinedBehaviorSanitizer: the frame decoder, the
# whole-file inspector, the GIF reader with its frame composition and the
# PNG input of flitool make, the FLC walk with its inspector, the picture
# readers (JPEG, PNG, and PNG streams over a pipe), and the round trip of an
# animation through the APNG and WebP writers and back.
#
#   scripts/fuzz.sh            each target for 300 s
#   scripts/fuzz.sh --smoke    each target for 30 s (part of scripts/test.sh)
#   scripts/fuzz.sh SECONDS    each target for SECONDS
#
# Seeds: fuzz/seeds/<target>/, plus ../shared/corpus when it exists. New
# inputs go to build/fuzz/corpus-run/<target>/, crashes to build/fuzz/artifacts/:
# a run writes nothing into the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
case "${1:-}" in
  --smoke) seconds=30 ;;
  "") ;;
  *[!0-9]*) echo "usage: scripts/fuzz.sh [--smoke | SECONDS]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

targets="decode_frame info gif png flc pictures containers"
build=build/fuzz
mkdir -p "$build"
# The main tree with its libraries built for the fuzzer; only the fuzz
# targets (and what they link) are built.
if ! CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
fuzz_targets=()
for target in $targets; do fuzz_targets+=("fuzz_$target"); done
if ! cmake --build "$build" -j "${FUZZ_JOBS:-6}" --target "${fuzz_targets[@]}" >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi

shared=../shared/corpus
mkdir -p "$build/artifacts"
status=0
for target in $targets; do
  work=$build/corpus-run/$target
  mkdir -p "$work"
  seeds=(fuzz/seeds/$target)
  if [ -d "$shared" ] && [ "$target" = flc ]; then
    extra=$build/shared-flc
    mkdir -p "$extra"
    for f in "$shared"/*.flc "$shared"/hostile/*.flc; do
      [ -f "$f" ] && cp "$f" "$extra/"
    done
    seeds+=("$extra")
  elif [ -d "$shared" ] && { [ "$target" = info ] || [ "$target" = decode_frame ]; }; then
    if [ "$target" = info ]; then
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
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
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
  echo "fuzz: no crash, hang or sanitizer report in any target"
else
  echo "fuzz: failures found" >&2
fi
exit "$status"
