-- The Lua 5.4 twin of the sum of digits by recursion (bench/userblock_suite_bench.cpp).
@function digitos(n)
  if n < 10 then return n else return n % 10 + digitos((n - n % 10) // 10) end
end
@s = 0
@i = 1
for r = 1, 60000 do
  s = s + digitos(i)
  i = i + 1
end
out("s", s)
