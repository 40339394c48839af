#!/bin/sh
# Runs the VM benchmark's B1 and B2 loops (expression compiler on) and the
# same loops in Lua 5.4 in one go, and prints loop passes per second side by
# side with their ratio. Lua runs each loop twice: over global variables (a
# named variable in a table, as our variables are) and over locals.
#   bench/compare.sh [path of vm_bench]   (default: build-vm-bench/bench/vm_bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$here/build-vm-bench/bench/vm_bench}
lua=$(command -v lua5.4 || true)
if [ ! -x "$bench" ]; then
    echo "vm_bench not found at $bench (configure with -DCMAKE_BUILD_TYPE=Release -DZENTRO_BENCH=ON)" >&2
    exit 1
fi
if [ -z "$lua" ]; then
    echo "lua5.4 not found (Debian package lua5.4)" >&2
    exit 1
fi
ours=$(mktemp)
trap 'rm -f "$ours"' EXIT
"$bench" --benchmark_filter='BM_B[12]_[A-Za-z]*/1$' --benchmark_repetitions=3 \
    --benchmark_format=json > "$ours" 2>/dev/null

lua_rate() {
    "$lua" -e "
local n = 10000000
local best = 0
for r = 1, 3 do
  local t0 = os.clock()
  $1
  local t = os.clock() - t0
  if n / t > best then best = n / t end
end
io.write(string.format('%.0f', best))"
}
b1_global=$(lua_rate 'i = 0; for k = 1, n do i = i + 1 end')
b2_global=$(lua_rate 'x = 0; for k = 1, n do x = (x * 7 + 3) % 1000 end')
b1_local=$(lua_rate 'local i = 0; for k = 1, n do i = i + 1 end')
b2_local=$(lua_rate 'local x = 0; for k = 1, n do x = (x * 7 + 3) % 1000 end')

/usr/bin/python3 - "$ours" "$b1_global" "$b2_global" "$b1_local" "$b2_local" <<'EOF'
import json, sys
data = json.load(open(sys.argv[1]))
rates = {}
for row in data["benchmarks"]:
    # The best of the three runs, as Lua's rate is its best of three.
    if row.get("run_type") == "iteration":
        name = row["run_name"].split("/")[0]
        rates[name] = max(rates.get(name, 0.0), row["items_per_second"])
lua = {"BM_B1_ChangeByOne": (float(sys.argv[2]), float(sys.argv[4])),
       "BM_B2_Arithmetic": (float(sys.argv[3]), float(sys.argv[5]))}
print(f"{'loop':<20}{'zentro/s':>14}{'lua5.4 globals/s':>18}{'ratio':>8}{'lua5.4 locals/s':>17}{'ratio':>8}")
for name, (global_rate, local_rate) in lua.items():
    ours = rates.get(name, 0.0)
    print(f"{name:<20}{ours:>14,.0f}{global_rate:>18,.0f}{ours / global_rate:>8.2f}"
          f"{local_rate:>17,.0f}{ours / local_rate:>8.2f}")
EOF
