-- The Lua 5.4 twin of bubble sort through a function that swaps two items (bench/userblock_suite_bench.cpp).
@v = {}
@function troque(a, b)
  local t = v[a]
  v[a] = v[b]
  v[b] = t
end
@x = 777
for r = 1, 300 do
  x = (x * 1103 + 12345) % 65536
  v[#v + 1] = x
end
@trocas = 0
@i = 300
@j = 1
for r = 1, 299 do
  j = 1
  for q = 1, i - 1 do
    if v[j] > v[j + 1] then
      troque(j, j + 1)
      trocas = trocas + 1
    end
    j = j + 1
  end
  i = i - 1
end
out("trocas", trocas)
out("primeiro", v[1])
out("meio", v[150])
out("ultimo", v[300])
