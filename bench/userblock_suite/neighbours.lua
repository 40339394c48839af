-- The Lua 5.4 twin of a value block that gives a list (bench/userblock_suite_bench.cpp).
@function vizinhos(n) return {n - 1, n, n + 1} end
@function soma(l)
  local s = 0
  for k = 1, #l do s = s + l[k] end
  return s
end
@t = 0
@u = 0
@i = 1
for r = 1, 30000 do
  t = t + soma(vizinhos(i))
  u = u + vizinhos(i * 2)[3]
  i = i + 1
end
out("t", t)
out("u", u)
