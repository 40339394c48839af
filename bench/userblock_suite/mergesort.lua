-- The Lua 5.4 twin of merge sort through a function that calls itself (bench/userblock_suite_bench.cpp).
@v = {}
@aux = {}
@function ordene(lo, hi)
  if lo < hi then
    local m = ((lo + hi) - (lo + hi) % 2) // 2
    ordene(lo, m)
    ordene(m + 1, hi)
    local i = lo
    local j = m + 1
    local k = lo
    for r = 1, hi - lo + 1 do
      if j > hi or (i < m + 1 and v[i] < v[j] + 1) then
        aux[k] = v[i]
        i = i + 1
      else
        aux[k] = v[j]
        j = j + 1
      end
      k = k + 1
    end
    k = lo
    for r = 1, hi - lo + 1 do
      v[k] = aux[k]
      k = k + 1
    end
  end
end
@x = 12345
for r = 1, 3000 do
  x = (x * 1103 + 12345) % 65536
  v[#v + 1] = x
  aux[#aux + 1] = 0
end
ordene(1, 3000)
out("primeiro", v[1])
out("meio", v[1500])
out("ultimo", v[3000])
