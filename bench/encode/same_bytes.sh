#!/bin/sh
# Checks that this tree's FLI and FLC encoders give the same bytes as
# another tree's (main's, say, unpacked with `git archive main | tar -x -C
# DIR`): builds same_bytes/ with both trees' encoders in one program and
# runs it on the 1,000 320x200 testsrc pictures of encoder_figures.sh, on
# the pictures of the FLI and FLC files given (exported by flitool), and on
# random lines and pictures from several seeds. Exits 1 on any difference.
#
# usage: bench/encode/same_bytes.sh OTHER_TREE FLITOOL [FILE.fli|FILE.flc...]
#   FLITOOL  a flitool binary, for exporting the files' pictures
set -eu
other=$1
flitool=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
flags="-std=c++20 -O3 -DNDEBUG"
fli=tools/flitool/containers/fli
for f in encoder flc_encoder; do
    g++ $flags -Dflitool=flitool_ref -I"$other" -c "$other/$fli/$f.cpp" -o "$work/ref_$f.o"
    g++ $flags -I"$tree" -c "$tree/$fli/$f.cpp" -o "$work/new_$f.o"
done
g++ $flags -DNS=api_ref -Dflitool=flitool_ref -I"$other" -I"$tree" -c "$here/same_bytes/wrap.cpp" \
    -o "$work/ref_wrap.o"
g++ $flags -DNS=api_new -I"$tree" -c "$here/same_bytes/wrap.cpp" -o "$work/new_wrap.o"
g++ $flags -I"$tree" "$here/same_bytes/main.cpp" "$here/same_bytes/load.cpp" "$work"/*.o \
    -o "$work/same_bytes"

# Each folder of palette PNGs as one RAW file.
toRaw() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import glob, struct, sys
from PIL import Image
files = sorted(glob.glob(sys.argv[1] + "/*.png"))
with open(sys.argv[2], "wb") as out:
    w, h = Image.open(files[0]).size
    out.write(struct.pack("<iii", w, h, len(files)))
    for name in files:
        im = Image.open(name)
        if im.mode != "P":
            im = im.quantize(256)
        palette = (im.getpalette() or [])[:768]
        out.write(bytes(palette + [0] * (768 - len(palette))))
        out.write(im.tobytes())
PY
}
mkdir "$work/clip"
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x200:rate=25 -frames:v 1000 \
    -pix_fmt pal8 "$work/clip/f%04d.png"
toRaw "$work/clip" "$work/clip.raw"
raws="$work/clip.raw"
n=0
for file in "$@"; do
    n=$((n + 1))
    "$flitool" -q export "$file" "$work/file$n"
    toRaw "$work/file$n" "$work/file$n.raw"
    raws="$raws $work/file$n.raw"
done
"$work/same_bytes" pics=1 pics=2 seed=1 seed=2 seed=3 seed=4 $raws
