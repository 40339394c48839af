-- The Lua 5.4 twin of Euclid's greatest common divisor by recursion (bench/userblock_suite_bench.cpp).
@function mdc(a, b)
  if b == 0 then return a else return mdc(b, a % b) end
end
@s = 0
@i = 1
for r = 1, 30000 do
  s = s + mdc(i * 7, (i * 7919) % 10007)
  i = i + 1
end
out("s", s)
