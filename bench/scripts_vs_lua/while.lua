-- The Lua 5.4 twin of a loop while a compound condition holds (bench/scripts_vs_lua_bench.cpp).
@i = 0
@s = 0
while not (i > 300000 or s > 900000) do
  i = i + 1
  s = s + i % 7
end
out("i", i)
out("s", s)
