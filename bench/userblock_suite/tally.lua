-- The Lua 5.4 twin of a command block called from a loop (bench/userblock_suite_bench.cpp).
@baldes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
@total = 0
@function registre(x)
  total = total + (x * x) % 1000
  baldes[(x % 10) + 1] = baldes[(x % 10) + 1] + x
end
@i = 1
for r = 1, 100000 do
  registre(i)
  i = i + 1
end
out("total", total)
out("balde1", baldes[1])
out("balde7", baldes[7])
