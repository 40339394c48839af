-- The Lua 5.4 twin of a loop inside a loop over locals (bench/userblock_suite_bench.cpp).
@function pares(n)
  local c = 0
  local a = 1
  local b = 1
  for r = 1, n do
    b = 1
    for q = 1, n do
      if (a + b) % 7 == 0 then c = c + 1 end
      b = b + 1
    end
    a = a + 1
  end
  return c
end
@s = 0
@i = 1
for r = 1, 120 do
  s = s + pares(i)
  i = i + 1
end
out("s", s)
