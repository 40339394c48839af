-- The Lua 5.4 twin of a value block that sums a list it is given (bench/userblock_suite_bench.cpp).
@function some(l, k)
  local s = 0
  local j = 1
  for r = 1, k do
    s = s + l[j]
    j = j + 1
  end
  return s
end
@dados = {}
@i = 1
for r = 1, 200 do
  dados[#dados + 1] = (i * 7919) % 1000
  i = i + 1
end
@total = 0
i = 0
for r = 1, 3000 do
  total = total + some(dados, (i % 150) + 50)
  i = i + 1
end
out("total", total)
