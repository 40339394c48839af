-- The Lua 5.4 twin of the longest Collatz sequence below 30,000 (repeat until, if/else, mod) (bench/scripts_vs_lua_bench.cpp).
@maior = 0
@onde = 0
@n = 1
@x = 0
@passos = 0
for r = 1, 30000 do
  x = n
  passos = 0
  while x ~= 1 do
    if x % 2 == 0 then x = x // 2 else x = x * 3 + 1 end
    passos = passos + 1
  end
  if passos > maior then maior = passos; onde = n end
  n = n + 1
end
out("maior", maior)
out("onde", onde)
