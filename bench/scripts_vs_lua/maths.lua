-- The Lua 5.4 twin of square roots, absolute values and divisions in a loop (bench/scripts_vs_lua_bench.cpp).
@s = 0
@i = 1
for r = 1, 100000 do
  s = s + math.sqrt(i) + math.abs(i - 50000) / 1000
  i = i + 1
end
out("s", math.floor(s * 1000 + 0.5))
