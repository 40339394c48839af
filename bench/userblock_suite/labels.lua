-- The Lua 5.4 twin of three nested value blocks that give texts (bench/userblock_suite_bench.cpp).
@function rotule(n) return "n" .. fmt(n) end
@function envolva(t) return "(" .. t .. ")" end
@function etiqueta(n) return envolva(rotule(n) .. ";") end
@total = 0
@i = 1
for r = 1, 40000 do
  total = total + #etiqueta(i)
  i = i + 1
end
out("total", total)
out("ultima", etiqueta(i))
