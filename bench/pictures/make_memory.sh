#!/bin/bash
# Peak resident memory, wall, user and system time of `flitool make` from
# truecolour pictures, for two builds side by side: 1,000 testsrc2 frames of
# 320x200 to a FLI and 100 of 1920x1080 to a FLC, each run pinned to one
# core, the two builds taking turns, ROUNDS rounds; min / median / max of
# each.
#
#   bench/pictures/make_memory.sh OLD_FLITOOL NEW_FLITOOL [ROUNDS] [CORE]
#
# Needs ffmpeg and GNU time (/usr/bin/time). Frames and outputs go to a
# temporary folder that is removed at the end.
set -euo pipefail
old=$1 new=$2 rounds=${3:-3} core=${4:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/make_memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/fli" "$work/flc"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x200:rate=25 -frames:v 1000 "$work/fli/f%04d.png"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 100 "$work/flc/f%04d.png"

stats() {  # numbers on standard input -> "min median max"
    sort -g | awk '{v[NR]=$1} END {printf "%s %s %s", v[1], v[int((NR+1)/2)], v[NR]}'
}

for kind in fli flc; do
    for round in $(seq "$rounds"); do
        for build in old new; do
            bin=${!build}
            /usr/bin/time -f "%e %U %S %M" -o "$work/time" taskset -c "$core" \
                "$bin" -q make -o "$work/out.$build.$kind" "$work/$kind"/*.png
            read -r seconds user system kb < "$work/time"
            echo "$seconds" >> "$work/$kind.$build.s"
            echo "$user" >> "$work/$kind.$build.user"
            echo "$system" >> "$work/$kind.$build.sys"
            echo "$kb" >> "$work/$kind.$build.kb"
        done
        cmp "$work/out.old.$kind" "$work/out.new.$kind" || echo "$kind: the builds' files differ"
    done
    for build in old new; do
        echo "$kind $build: wall s $(stats < "$work/$kind.$build.s"), user s $(stats < "$work/$kind.$build.user")," \
            "system s $(stats < "$work/$kind.$build.sys"), peak RSS KB $(stats < "$work/$kind.$build.kb")"
    done
done
