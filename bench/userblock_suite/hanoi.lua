-- The Lua 5.4 twin of the Towers of Hanoi with 15 discs (bench/userblock_suite_bench.cpp).
@altura = {15, 0, 0}
@movimentos = 0
@marca = 0
@function mova(n, a, b, c)
  if n > 0 then
    local m = n - 1
    mova(m, a, c, b)
    altura[a] = altura[a] - 1
    altura[b] = altura[b] + 1
    movimentos = movimentos + 1
    marca = marca + a * b
    mova(m, c, b, a)
  end
end
mova(15, 1, 3, 2)
out("movimentos", movimentos)
out("marca", marca)
out("destino", altura[3])
