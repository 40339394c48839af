-- The Lua 5.4 twin of a four-input value block called from a loop (bench/userblock_suite_bench.cpp).
@function poli(a, b, c, x)
  return ((a * x) + b) * x + c
end
@s = 0
@i = 0
for r = 1, 200000 do
  s = s + poli(3, i % 7, 2, i % 13)
  i = i + 1
end
out("s", s)
