-- The Lua 5.4 twin of a prime test by trial division (bench/userblock_suite_bench.cpp).
@function primo(n)
  local d = 2
  local e = 1
  if n < 2 then e = 0 end
  while not (d * d > n or e == 0) do
    if n % d == 0 then e = 0 end
    d = d + 1
  end
  return e
end
@quantos = 0
@ultimo = 0
@i = 1
for r = 1, 20000 do
  if primo(i) == 1 then
    quantos = quantos + 1
    ultimo = i
  end
  i = i + 1
end
out("quantos", quantos)
out("ultimo", ultimo)
