#!/bin/sh
# Sizes of flitool's GIF export against two peers, for each FLI or FLC given:
# ffmpeg's two-pass GIF of the same file (palettegen, then paletteuse with
# its default dithering), and what `gifsicle -O3` makes of flitool's own GIF.
#
# usage: bench/encode/gif_sizes.sh FLITOOL FILE...
set -eu
flitool=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
printf '%-28s %10s %10s %10s %8s %8s\n' file flitool ffmpeg gifsicle vs-ff vs-O3
for file in "$@"; do
    "$flitool" export "$file" --gif "$work/ours.gif" >/dev/null
    ffmpeg -loglevel error -i "$file" \
        -vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse' -y "$work/ffmpeg.gif"
    gifsicle -O3 "$work/ours.gif" -o "$work/O3.gif"
    ours=$(wc -c <"$work/ours.gif")
    ff=$(wc -c <"$work/ffmpeg.gif")
    o3=$(wc -c <"$work/O3.gif")
    printf '%-28s %10d %10d %10d %8s %8s\n' "$(basename "$file")" "$ours" "$ff" "$o3" \
        "$(echo "scale=3; $ours / $ff" | bc)" "$(echo "scale=3; $ours / $o3" | bc)"
done
