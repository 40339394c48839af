#!/usr/bin/env bash
# Builds the renderer benchmark in release mode and runs it twice: on SDL's
# software renderer (dummy video driver, no display) and under Xvfb with the
# renderer SDL picks there (Mesa's OpenGL when it is installed). Prints the
# milliseconds per frame of every case for both.
#
#   scripts/bench-render.sh [build folder] [extra benchmark arguments...]
#
# The build folder defaults to build-bench (configured with
# -DCMAKE_BUILD_TYPE=Release -DZENTRO_BENCH=ON when it is not there yet).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
shift || true

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTRO_BENCH=ON >/dev/null
fi
cmake --build "$build" --target render_bench -j 3 >/dev/null
bench="$build/bench/render_bench"

echo "== software renderer (dummy video driver)"
ZENTRO_BENCH_SDL_VIDEO=dummy ZENTRO_BENCH_SDL_RENDER=software "$bench" "$@"

if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed (apt-get install xvfb): the run under X is skipped" >&2
  exit 0
fi

# Xvfb on the first free display, told through a descriptor; stopped on exit.
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 50); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
display=":$(head -n1 "$display_file")"

echo "== the renderer SDL picks under Xvfb ($display)"
DISPLAY="$display" ZENTRO_BENCH_SDL_VIDEO=x11 ZENTRO_BENCH_SDL_RENDER=auto "$bench" "$@"
