-- The Lua 5.4 twin of the game of life on a board that wraps around (bench/explore_suite_bench.cpp).
@n = 24
@vida = {}
@function vizinhos(x, y)
  local soma = 0
  local dy = 0 - 1
  local dx = 0
  for a = 1, 3 do
    dx = 0 - 1
    for b = 1, 3 do
      soma = soma + vida[((y + dy + n) % n) * n + ((x + dx + n) % n + 1)]
      dx = dx + 1
    end
    dy = dy + 1
  end
  return soma - vida[y * n + (x + 1)]
end
@g = 12345
for q = 1, n * n do
  g = (g * 75 + 74) % 65537
  if g % 3 == 0 then vida[#vida + 1] = 1 else vida[#vida + 1] = 0 end
end
@geracoes = 0
@nova = {}
@x = 0
@y = 0
@v = 0
for r = 1, 60 do
  nova = {}
  y = 0
  for a = 1, n do
    x = 0
    for b = 1, n do
      v = vizinhos(x, y)
      if v == 3 or (v == 2 and vida[y * n + (x + 1)] == 1) then nova[#nova + 1] = 1 else nova[#nova + 1] = 0 end
      x = x + 1
    end
    y = y + 1
  end
  vida = nova
  geracoes = geracoes + 1
end
@vivas = 0
@k = 1
for q = 1, n * n do
  vivas = vivas + vida[k] * k
  k = k + 1
end
out("geracoes", geracoes)
out("vivas", vivas)
