-- The Lua 5.4 twin of a letter shift called for each letter of a text (bench/userblock_suite_bench.cpp).
@function cifre(c)
  return string.char(((string.byte(c) - 97) + 3) % 26 + 97)
end
@texto = ""
for r = 1, 250 do texto = texto .. "abcdefghijklmnopqrstuvwx" end
@saida = ""
@k = 1
for r = 1, #texto do
  saida = saida .. cifre(string.sub(texto, k, k))
  k = k + 1
end
out("tamanho", #saida)
out("inicio", string.sub(saida, 1, 30))
