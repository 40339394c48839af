-- The Lua 5.4 twin of a number written in binary by recursion (bench/userblock_suite_bench.cpp).
@function binario(n)
  if n < 2 then return tostring(n) end
  return binario((n - n % 2) // 2) .. n % 2
end
@total = 0
@i = 1
for r = 1, 5000 do
  total = total + #binario(i)
  i = i + 1
end
out("total", total)
out("ultimo", "b" .. binario(i - 1))
