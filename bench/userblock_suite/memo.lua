-- The Lua 5.4 twin of Fibonacci remembered in a table (bench/userblock_suite_bench.cpp).
@memo = {}
@function fm(n)
  if memo[n] == 0 then memo[n] = fm(n - 1) + fm(n - 2) end
  return memo[n]
end
@s = 0
for r = 1, 1500 do
  memo = {1, 1}
  for k = 1, 28 do memo[#memo + 1] = 0 end
  s = s + fm(30)
end
out("s", s)
