-- The Lua 5.4 twin of a breadth-first search on a grid with walls (bench/explore_suite_bench.cpp).
@n = 40
@parede = {}
@dist = {}
@fila = {}
@function visite(v, d)
  if parede[v] == 0 and dist[v] < 0 then
    dist[v] = d
    fila[#fila + 1] = v
  end
end
@i = 0
@x = 0
@y = 0
for r = 1, n * n do
  x = i % n
  y = (i - x) // n
  if (x * 7 + y * 13) % 11 == 0 then parede[#parede + 1] = 1 else parede[#parede + 1] = 0 end
  i = i + 1
end
parede[1] = 0
@total = 0
@cabeca = 1
@c = 0
@d = 0
@k = 1
for r = 1, 6 do
  dist = {}
  for q = 1, n * n do dist[#dist + 1] = 0 - 1 end
  fila = {1}
  dist[1] = 0
  cabeca = 1
  while not (cabeca > #fila) do
    c = fila[cabeca]
    cabeca = cabeca + 1
    d = dist[c] + 1
    x = (c - 1) % n
    if x > 0 then visite(c - 1, d) end
    if x < n - 1 then visite(c + 1, d) end
    if c > n then visite(c - n, d) end
    if c + n < n * n + 1 then visite(c + n, d) end
  end
  k = 1
  for q = 1, #fila do
    total = total + dist[fila[k]]
    k = k + 1
  end
end
out("alcancadas", #fila)
out("total", total)
out("canto", dist[n * n])
