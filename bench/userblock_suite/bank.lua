-- The Lua 5.4 twin of a bank account as a command block that changes globals (bench/userblock_suite_bench.cpp).
@saldo = 100
@maior = 100
@recusadas = 0
@movimentos = 0
@sacado = 0
@function movimente(valor)
  if saldo + valor < 0 then
    recusadas = recusadas + 1
  else
    saldo = saldo + valor
    movimentos = movimentos + 1
    if valor < 0 then sacado = sacado + (0 - valor) end
    if saldo > maior then maior = saldo end
  end
end
@i = 1
for r = 1, 60000 do
  movimente(((i * 7919) % 2001) - 1003)
  i = i + 1
end
out("saldo", saldo)
out("maior", maior)
out("recusadas", recusadas)
out("movimentos", movimentos)
out("sacado", sacado)
