#!/usr/bin/env bash
# Builds the fuzz harnesses with clang and libFuzzer and runs each for a while.
# Usage: scripts/fuzz.sh [seconds per harness (default 120)] [harness name ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
shift || true

scripts/install-deps.sh test
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRO_FUZZ=ON
cmake --build build-fuzz -j "$(nproc)"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    names+=("$n")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for n in "${names[@]}"; do
  work=build-fuzz/corpus/$n
  mkdir -p "$work"
  echo "[zentro] fuzzing $n for ${seconds}s"
  build-fuzz/tests/fuzz/${n}_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    "$work" "tests/fuzz/corpus/$n"
done
echo "[zentro] fuzzing done; new inputs are in build-fuzz/corpus/"
