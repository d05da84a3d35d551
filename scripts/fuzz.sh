#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the main tree configured with
# -DBUILD_FUZZERS=ON in build/fuzz) and runs each of them under
# AddressSanitizer and UndefinedBehaviorSanitizer: the frame decoder, the
# whole-file inspector, the GIF reader with its frame composition and the
# PNG input of flitool make, the FLC walk with its inspector, the picture
# readers (JPEG, PNG, and PNG streams over a pipe), and the round trip of an
# animation through the APNG and WebP writers and back, and through the GIF
# export and back.
#
#   scripts/fuzz.sh            each target for 300 s
#   scripts/fuzz.sh --smoke    each target for 30 s (part of scripts/test.sh)
#   scripts/fuzz.sh SECONDS    each target for SECONDS
#
# The targets run side by side, FUZZ_PARALLEL at a time (by default two a
# core, at most six), so the smoke takes about a minute.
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

targets="decode_frame info gif png flc pictures containers gif_export"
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

# Seed folders of one target, on one line.
seeds_of() {
  local target=$1
  local seeds=("fuzz/seeds/$target")
  if [ -d "$shared" ] && [ "$target" = flc ]; then
    local extra=$build/shared-flc
    mkdir -p "$extra"
    for f in "$shared"/*.flc "$shared"/hostile/*.flc; do
      [ -f "$f" ] && cp "$f" "$extra/"
    done
    seeds+=("$extra")
  elif [ -d "$shared" ] && [ "$target" = info ]; then
    seeds+=("$shared" "$shared/hostile")
  elif [ -d "$shared" ] && [ "$target" = decode_frame ]; then
    # The decoder gets frames: each file's bytes from its first frame on.
    local extra=$build/shared-frames
    mkdir -p "$extra"
    for f in "$shared"/*.fl? "$shared"/hostile/*.fl?; do
      [ -f "$f" ] && tail -c +129 "$f" >"$extra/$(basename "$f").frame"
    done
    seeds+=("$extra")
  fi
  echo "${seeds[@]}"
}

# One target's run; its exit status is left in $build/<target>.status.
run_target() {
  local target=$1
  local work=$build/corpus-run/$target
  mkdir -p "$work"
  local status=0
  # shellcheck disable=SC2046
  "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$work" $(seeds_of "$target") >"$build/$target.log" 2>&1 || status=$?
  echo "$status" >"$build/$target.status"
}

# The targets run side by side, two to a core (each is one process that
# leaves the core now and then for its sanitizers' bookkeeping), at most
# six at once on a shared machine: eight targets take two rounds.
cores=$(nproc 2>/dev/null || echo 2)
parallel=${FUZZ_PARALLEL:-$((2 * cores))}
[ "$parallel" -gt 6 ] && [ -z "${FUZZ_PARALLEL:-}" ] && parallel=6
[ "$parallel" -ge 1 ] || parallel=1
echo "== fuzz: $(echo "$targets" | wc -w) targets for ${seconds}s each, $parallel at a time"
running=0
for target in $targets; do
  rm -f "$build/$target.status"
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

status=0
for target in $targets; do
  echo "== fuzz_$target for ${seconds}s"
  if [ "$(cat "$build/$target.status" 2>/dev/null || echo 1)" != 0 ]; then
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
