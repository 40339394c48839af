-- The Lua 5.4 twin of a recursive walk summing a tree of 511 nodes held as tables of tables, 200 times (bench/scripts_vs_lua_bench.cpp).
@function somar(t)
  if #t == 1 then return t[1] else return t[1] + somar(t[2]) + somar(t[3]) end
end
@nivel = {}
for i = 1, 256 do nivel[#nivel + 1] = {(i * 37) % 101} end
for r = 1, 8 do
  @novo = {}
  @j = 1
  for p = 1, #nivel // 2 do
    novo[#novo + 1] = {(j * 13) % 17, nivel[j], nivel[j + 1]}
    j = j + 2
  end
  nivel = novo
end
@total = 0
for r = 1, 200 do total = total + somar(nivel[1]) end
out("total", total)
