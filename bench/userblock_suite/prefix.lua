-- The Lua 5.4 twin of a command block that fills a list with running totals (bench/userblock_suite_bench.cpp).
@dados = {}
@somas = {}
@j = 0
@function acumule(n)
  somas[1] = dados[1]
  j = 2
  for r = 1, n - 1 do
    somas[j] = somas[j - 1] + dados[j]
    j = j + 1
  end
end
@i = 1
for r = 1, 200 do
  dados[#dados + 1] = (i * 7919) % 1000
  somas[#somas + 1] = 0
  i = i + 1
end
@s = 0
i = 0
for r = 1, 800 do
  acumule((i % 100) + 100)
  s = s + somas[(i % 100) + 100]
  i = i + 1
end
out("s", s)
out("ultima", somas[199])
