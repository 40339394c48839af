#!/usr/bin/env bash
# Makes the PNG table's files with ImageMagick: every colour type at every bit
# depth it allows (and the transparent-colour chunk where it applies), each
# plain and Adam7-interlaced, from a 13x11 picture (odd sizes leave some
# interlace passes short). Run once; the files are committed.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A colour picture with a 16-bit alpha ramp, and their grey twins.
convert -size 13x11 -seed 7 plasma:red-blue -depth 16 "$work/colour.png"
convert -size 11x13 gradient:white-black -rotate 90 "$work/ramp.png"
convert "$work/colour.png" "$work/ramp.png" -alpha off -compose CopyOpacity -composite "$work/colour_alpha.png"
convert "$work/colour.png" -colorspace Gray "$work/grey.png"
convert "$work/colour_alpha.png" -colorspace Gray "$work/grey_alpha.png"

# make NAME SOURCE COLOUR-TYPE DEPTH [convert options...]
# A background chunk would add a colour to a palette, so none is written.
make() {
  local name=$1 source=$2 type=$3 depth=$4
  shift 4
  for interlace in None PNG; do
    local suffix=plain
    [ "$interlace" = PNG ] && suffix=adam7
    local defines=()
    # A palette with transparency loses it when the type is forced: the
    # options pick the depth through the number of colours.
    [ "$type" != 3 ] && defines=(-define png:color-type="$type" -define png:bit-depth="$depth")
    convert "$work/$source" "$@" -interlace "$interlace" "${defines[@]}" \
      -define png:exclude-chunks=bKGD,date,time "$name-$suffix.png"
  done
}

make grey1 grey.png 0 1 -threshold 50%
make grey2 grey.png 0 2 -depth 2
make grey4 grey.png 0 4 -depth 4
make grey8 grey.png 0 8 -depth 8
make grey16 grey.png 0 16
make grey8_trns grey.png 0 8 -depth 8 -fuzz 10% -transparent "gray(30%)"
make grey1_trns grey.png 0 1 -threshold 50% -transparent black
make grey16_trns grey.png 0 16 -fuzz 10% -transparent "gray(30%)"
make grey_alpha8 grey_alpha.png 4 8 -depth 8
make grey_alpha16 grey_alpha.png 4 16
make rgb8 colour.png 2 8 -depth 8
make rgb16 colour.png 2 16
make rgb8_trns colour.png 2 8 -depth 8 -fuzz 15% -transparent "rgb(255,0,0)"
make rgb16_trns colour.png 2 16 -fuzz 15% -transparent "rgb(255,0,0)"
make rgba8 colour_alpha.png 6 8 -depth 8
make rgba16 colour_alpha.png 6 16
make palette1 colour.png 3 1 +dither -colors 2 -type Palette
make palette2 colour_alpha.png 3 2 +dither -colors 4 -type PaletteAlpha
make palette4 colour_alpha.png 3 4 +dither -colors 12 -type PaletteAlpha
make palette8 colour_alpha.png 3 8 +dither -colors 100 -type PaletteAlpha
make palette8_opaque colour.png 3 8 +dither -colors 100 -type Palette

# A larger 16-bit picture, interlaced only, where every pass has many rows.
convert -size 77x77 gradient:navy-orange -depth 16 -interlace PNG -define png:color-type=2 \
  -define png:bit-depth=16 -define png:exclude-chunks=bKGD,date,time gradient16-adam7.png
