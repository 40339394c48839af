-- The Lua 5.4 twin of nested 400x400 counting loops around an if/else (bench/scripts_vs_lua_bench.cpp).
@a = 0
@b = 0
@i = 1
@j = 1
for r = 1, 400 do
  j = 1
  for q = 1, 400 do
    if (i * j) % 3 == 0 then a = a + 1 else b = b + j % 5 end
    j = j + 1
  end
  i = i + 1
end
out("a", a)
out("b", b)
