-- The Lua 5.4 twin of the greatest common divisor by repeated subtraction (bench/userblock_suite_bench.cpp).
@function mdcsub(a, b)
  local x = a
  local y = b
  while x ~= y do
    if x > y then x = x - y else y = y - x end
  end
  return x
end
@s = 0
@i = 1
for r = 1, 20000 do
  s = s + mdcsub((i * 7) % 113 + 1, (i * 13) % 127 + 1)
  i = i + 1
end
out("s", s)
