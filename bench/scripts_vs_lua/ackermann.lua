-- The Lua 5.4 twin of Ackermann(2, n) for n from 0 to 10, 40 rounds (bench/scripts_vs_lua_bench.cpp).
@function ack(m, n)
  if m == 0 then return n + 1 else
    if n == 0 then return ack(m - 1, 1) else return ack(m - 1, ack(m, n - 1)) end
  end
end
@soma = 0
for round = 1, 40 do
  @k = 0
  for j = 1, 11 do
    soma = soma + ack(2, k)
    k = k + 1
  end
end
out("soma", soma)
out("ack", ack(2, 10))
