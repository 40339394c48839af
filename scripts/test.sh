#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (clang with
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz harnesses linked
# against libFuzzer) and runs every test, then builds the benchmarks in
# release mode and runs each once as a smoke test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

# The MCP client of the end-to-end test, from the npm registry.
if command -v npm >/dev/null; then
  npm ci --prefix tests/e2e --no-audit --no-fund
fi

jobs=${ZENTRO_JOBS:-$(nproc)}
# clang, so that the fuzz harnesses are linked against libFuzzer in the same
# build and a break of the fuzz build fails the tests.
cmake -S . -B build-test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DZENTRO_SANITIZE=ON -DZENTRO_TESTS=ON
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# Tests never read or write the user's own settings file.
export XDG_CONFIG_HOME="$PWD/build-test/xdg-config"
mkdir -p "$XDG_CONFIG_HOME"
ctest --test-dir build-test --output-on-failure -j "$jobs"

# The program in a real window under a virtual X display: one screenshot, then it ends.
shot=build-test/xvfb-shot.bmp
rm -f "$shot"
xvfb-run -a -s "-screen 0 1600x1000x24" env ZENTRO_SHOT="$shot" build-test/zentro
test -s "$shot" || { echo "[zentro] no screenshot under Xvfb" >&2; exit 1; }

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTRO_BENCH=ON
cmake --build build-bench -j "$jobs"
for b in build-bench/bench/*_bench; do
  echo "[zentro] smoke run: $b"
  "$b" --benchmark_min_time=0 >/dev/null
done
echo "[zentro] all tests passed"
