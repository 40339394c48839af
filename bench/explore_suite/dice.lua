-- The Lua 5.4 twin of three dice thrown from a small generator (bench/explore_suite_bench.cpp).
@semente = 2024
@function dado(lados)
  semente = (semente * 75 + 74) % 65537
  return semente % lados + 1
end
@contagem = {}
for q = 1, 18 do contagem[#contagem + 1] = 0 end
@s = 0
for q = 1, 40000 do
  s = dado(6) + dado(6) + dado(6)
  contagem[s] = contagem[s] + 1
end
@moda = 1
@espalhamento = 0
@k = 1
for q = 1, 18 do
  if contagem[k] > contagem[moda] then moda = k end
  espalhamento = espalhamento + contagem[k] * ((k - 10) * (k - 10))
  k = k + 1
end
out("moda", moda)
out("vezes", contagem[moda])
out("espalhamento", espalhamento)
