-- The Lua 5.4 twin of a power by repeated multiplication with a remainder (bench/userblock_suite_bench.cpp).
@function potmod(b, e, m)
  local r = 1
  local x = b % m
  for k = 1, e do
    r = (r * x) % m
  end
  return r
end
@s = 0
@i = 1
for r = 1, 9000 do
  s = s + potmod(i + 1, (i % 40) + 10, (i % 97) + 1009)
  i = i + 1
end
out("s", s)
out("fermat", potmod(3, 1008, 1009))
