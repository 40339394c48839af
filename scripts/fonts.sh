#!/usr/bin/env bash
# Makes the icon fonts MaterialSymbolsOutlined.ttf (FILL 0) and
# MaterialSymbolsFilled.ttf (FILL 1) at wght 400, GRAD 0, opsz 24 from the npm
# package material-symbols, into the font cache folder (default: fonts/ at the
# repository root). Fonts already present are kept, so running it again is cheap.
# Usage: scripts/fonts.sh [cache folder]
# Needs node/npm and Debian's python3-fonttools and python3-brotli.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${1:-${ZENTRO_FONT_CACHE:-$root/fonts}}
mkdir -p "$cache"

outlined="$cache/MaterialSymbolsOutlined.ttf"
filled="$cache/MaterialSymbolsFilled.ttf"
if [ -s "$outlined" ] && [ -s "$filled" ]; then
  echo "[zentro] icon fonts present in $cache"
  exit 0
fi

# Debian's fontTools lives with the system interpreter, not with any other python3 on PATH.
python=/usr/bin/python3
if ! "$python" -c 'import fontTools.varLib.instancer, brotli' 2>/dev/null; then
  echo "[zentro] fonts.sh: python3-fonttools and python3-brotli are needed" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
npm install --prefix "$work" --no-save --no-audit --no-fund --loglevel=error material-symbols >/dev/null
source_font="$work/node_modules/material-symbols/material-symbols-outlined.woff2"
if [ ! -s "$source_font" ]; then
  echo "[zentro] fonts.sh: $source_font not found in the npm package" >&2
  exit 1
fi

make_instance() {
  local fill=$1 target=$2
  [ -s "$target" ] && return 0
  # Written beside the target and renamed, so an interrupted run leaves no half font.
  "$python" - "$source_font" "$target.tmp" "$fill" <<'EOF'
import sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

source, target, fill = sys.argv[1], sys.argv[2], float(sys.argv[3])
font = TTFont(source)
static = instancer.instantiateVariableFont(
    font, {"FILL": fill, "wght": 400, "GRAD": 0, "opsz": 24}, updateFontNames=False)
static.flavor = None
static.save(target)
EOF
  mv "$target.tmp" "$target"
  echo "[zentro] made $target"
}

make_instance 0 "$outlined"
make_instance 1 "$filled"
