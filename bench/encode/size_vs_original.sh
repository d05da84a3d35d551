#!/bin/sh
# Remakes a FLI file from its own frames and compares the sizes: exports
# frames 1..frameCount as PNGs, makes a FLI of them at the original speed,
# and prints both sizes, their ratio and the encoding speed.
#
# usage: bench/encode/size_vs_original.sh [FLITOOL [FILE]]
#   FLITOOL  default build/release/bin/flitool
#   FILE     default ../shared/corpus/a.fli (skipped when absent)
set -eu
flitool=${1:-build/release/bin/flitool}
original=${2:-../shared/corpus/a.fli}
if [ ! -f "$original" ]; then
    echo "skipped: $original is not there"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# frameCount and speed: 16-bit fields at offsets 6 and 16 of the header.
frames=$(od -An -tu2 -j6 -N2 "$original" | tr -d ' ')
speed=$(od -An -tu2 -j16 -N2 "$original" | tr -d ' ')
"$flitool" export "$original" "$work/frames" >/dev/null
ls "$work"/frames/frame-*.png | sort | head -n "$frames" >"$work/list"

start=$(date +%s.%N)
# shellcheck disable=SC2046
"$flitool" make -o "$work/remade.fli" --speed "$speed" $(cat "$work/list") >/dev/null
end=$(date +%s.%N)

before=$(wc -c <"$original" | tr -d ' ')
after=$(wc -c <"$work/remade.fli" | tr -d ' ')
awk -v f="$frames" -v b="$before" -v a="$after" -v s="$start" -v e="$end" 'BEGIN {
    printf "frames %d\noriginal %d bytes\nremade %d bytes\nratio %.4f\n", f, b, a, a / b
    printf "make time %.3f s (%.1f frames/s, PNG reading included)\n", e - s, f / (e - s)
    exit (a <= b ? 0 : 1)
}'
