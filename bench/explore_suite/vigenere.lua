-- The Lua 5.4 twin of a Vigenère cipher and its inverse (bench/explore_suite_bench.cpp).
@function cifre(t, chave, s)
  local r = ""
  local k = 1
  local m = #chave
  local d = 0
  for q = 1, #t do
    local a = (k - 1) % m + 1
    d = string.byte(chave, a) - 97
    r = r .. string.char((string.byte(t, k) - 97 + s * d + 26) % 26 + 97)
    k = k + 1
  end
  return r
end
@texto = ""
@g = 5
for q = 1, 8000 do
  g = (g * 75 + 74) % 65537
  texto = texto .. string.char(g % 26 + 97)
end
@secreto = cifre(texto, "zentro", 1)
@volta = cifre(secreto, "zentro", 0 - 1)
@soma = 0
@k = 1
for q = 1, #secreto do
  soma = soma + string.byte(secreto, k) * (k % 7)
  k = k + 1
end
out("soma", soma)
out("inicio", string.sub(secreto, 1, 24))
out("volta", string.sub(volta, 1, 24))
if volta == texto then out("igual", 1) else out("igual", 0) end
