-- The Lua 5.4 twin of the digits of n reversed in a loop (bench/userblock_suite_bench.cpp).
@function avesso(n)
  local m = n
  local r = 0
  local d = 0
  while m ~= 0 do
    d = m % 10
    r = r * 10 + d
    m = (m - d) // 10
  end
  return r
end
@s = 0
@i = 1
for r = 1, 30000 do
  s = s + avesso(i)
  i = i + 1
end
out("s", s)
