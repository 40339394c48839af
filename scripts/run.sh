#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the editor.
# ZENTRO_JOBS sets how many compile jobs the build runs at once (default: Ninja's own choice).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
# A configured tree is not configured again: Ninja re-runs CMake by itself
# when a CMakeLists.txt changed.
if [ ! -f build/build.ninja ] || ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' build/CMakeCache.txt 2>/dev/null; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build ${ZENTRO_JOBS:+-j "$ZENTRO_JOBS"}
exec build/zentro "$@"
