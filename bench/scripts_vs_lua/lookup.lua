-- The Lua 5.4 twin of 1,500 lookups by searching a list of 1,000 texts (bench/scripts_vs_lua_bench.cpp).
@nomes = {}
@i = 1
for r = 1, 1000 do
  nomes[#nomes + 1] = "item" .. ((i * 7919) % 10007)
  i = i + 1
end
@function posicao(x, lista)
  for k = 1, #lista do if lista[k] == x then return k end end
  return 0
end
@achados = 0
@soma = 0
@q = 1
@alvo = ""
@p = 0
for r = 1, 1500 do
  alvo = "item" .. ((q * 7919) % 10007)
  p = posicao(alvo, nomes)
  if p > 0 then achados = achados + 1; soma = soma + p end
  q = q + 1
end
out("achados", achados)
out("soma", soma)
