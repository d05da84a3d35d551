#!/bin/sh
# The encoders' figures beside another build, through compare_builds.py
# (rounds interleaved, pinned to one core, CPU seconds min / median / max,
# and the sizes): `make -o X.flc` of 1,000 pictures of a 320x200 test
# pattern (256-colour PNGs from ffmpeg), GIF export of a 1920x1080 FLC of
# 100 such pictures, and GIF export of a.fli.
#
# usage: bench/encode/encoder_figures.sh BEFORE AFTER A.FLI [ROUNDS]
set -eu
before=$1
after=$2
fli=$3
rounds=${4:-7}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/320" "$work/1080"
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x200:rate=25 -frames:v 1000 \
    -pix_fmt pal8 "$work/320/f%04d.png"
ffmpeg -loglevel error -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 100 \
    -pix_fmt pal8 "$work/1080/f%04d.png"
ls "$work"/320/*.png >"$work/list320"
"$after" make -o "$work/1080.flc" "$work"/1080/*.png >/dev/null
python3 "$here/compare_builds.py" --rounds "$rounds" "$before" "$after" \
    "make-320x200-flc=make -o {out}.flc @$work/list320" \
    "export-1920x1080-gif=export $work/1080.flc --gif {out}.gif" \
    "export-a.fli-gif=export $fli --gif {out}.gif"
