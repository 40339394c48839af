-- The Lua 5.4 twin of Dijkstra's shortest paths over a weight matrix (bench/explore_suite_bench.cpp).
@n = 90
@infinito = 1000000
@peso = {}
@dist = {}
@feito = {}
@function relaxe(u)
  local base = (u - 1) * n
  local du = dist[u]
  local k = 1
  local w = 0
  for r = 1, n do
    w = peso[base + k]
    if w > 0 and du + w < dist[k] then dist[k] = du + w end
    k = k + 1
  end
end
@i = 1
@j = 1
for a = 1, n do
  j = 1
  for b = 1, n do
    if (i * j + i + j) % 5 == 0 and not (i == j) then
      peso[#peso + 1] = (i * 31 + j * 17) % 23 + 1
    else
      peso[#peso + 1] = 0
    end
    j = j + 1
  end
  i = i + 1
end
@total = 0
@alcancadas = 0
@s = 1
@u = 0
@melhor = 0
@k = 1
for r = 1, 5 do
  dist = {}
  feito = {}
  for q = 1, n do
    dist[#dist + 1] = infinito
    feito[#feito + 1] = 0
  end
  dist[s] = 0
  for q = 1, n do
    u = 0
    melhor = infinito
    k = 1
    for p = 1, n do
      if feito[k] == 0 and dist[k] < melhor then
        melhor = dist[k]
        u = k
      end
      k = k + 1
    end
    if u > 0 then
      feito[u] = 1
      relaxe(u)
    end
  end
  k = 1
  for q = 1, n do
    if dist[k] < infinito then
      total = total + dist[k]
      alcancadas = alcancadas + 1
    end
    k = k + 1
  end
  s = s + 17
end
out("total", total)
out("alcancadas", alcancadas)
out("ultima", dist[n])
