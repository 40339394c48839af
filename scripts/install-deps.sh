#!/usr/bin/env bash
# Installs the Debian packages Zentro needs that are not installed yet.
# Usage: scripts/install-deps.sh [run|test]
set -euo pipefail

mode=${1:-run}
packages=(cmake ninja-build g++ pkg-config libsdl2-dev libsdl2-ttf-dev libpng-dev zlib1g-dev
  fonts-roboto-unhinted fonts-dejavu-core python3-fonttools python3-brotli npm
  libssl-dev libfreetype-dev libqrcodegen-dev libzbar-dev libre2-dev)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev xvfb xauth xdotool python3 lua5.4 python3-numpy
    zbar-tools libopenblas-dev cmark libxml2-utils python3-freetype curl glslang-tools imagemagick
    clang libclang-rt-14-dev)
fi

# One dpkg-query for the whole list: the names it reports installed.
declare -A installed=()
while read -r name state; do
  [ "$state" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for p in "${packages[@]}"; do
  # An npm that came with another Node.js build serves as well; Debian's
  # package would conflict with it.
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  echo "[zentro] installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The icon fonts are made from their npm package into fonts/ (skipped when
# present); a fresh Debian has no npm, which the list above brings.
"$(dirname "${BASH_SOURCE[0]}")/fonts.sh" || echo "[zentro] icon fonts not made: icons will not show" >&2
