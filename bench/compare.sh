#!/bin/sh
# Prints the VM benchmark's B1 and B2 loops (expression compiler on) beside
# the same loops in Lua 5.4, with global variables (a named variable in a
# table, as ours are) and with locals: loop passes per second and our time
# over Lua's (below 1: faster than Lua). vm_bench runs Lua right after each of our runs, at the editor's
# slice budget and frame pacing; the figures are medians of three runs each.
#   bench/compare.sh [path of vm_bench]   (default: build-bench/bench/vm_bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$here/build-bench/bench/vm_bench}
if [ ! -x "$bench" ]; then
    echo "vm_bench not found at $bench (configure with -DCMAKE_BUILD_TYPE=Release -DZENTRO_BENCH=ON)" >&2
    exit 1
fi
if ! command -v lua5.4 >/dev/null; then
    echo "lua5.4 not found (Debian package lua5.4)" >&2
    exit 1
fi
ours=$(mktemp)
trap 'rm -f "$ours"' EXIT
"$bench" --benchmark_filter='BM_B[12]_[A-Za-z]*/1/' --benchmark_min_time=0.1 \
    --benchmark_format=json > "$ours" 2>/dev/null

/usr/bin/python3 - "$ours" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
print(f"{'loop':<20}{'zentro/s':>14}{'lua5.4 globals/s':>18}{'ratio':>8}{'lua5.4 locals/s':>17}{'ratio':>8}")
for row in data["benchmarks"]:
    if row.get("run_type") != "iteration" or "lua_globals_per_s" not in row:
        continue
    name = row["run_name"].split("/")[0]
    print(f"{name:<20}{row['items_per_second']:>14,.0f}{row['lua_globals_per_s']:>18,.0f}{row['x_globals']:>8.2f}"
          f"{row['lua_locals_per_s']:>17,.0f}{row['x_locals']:>8.2f}")
PY
