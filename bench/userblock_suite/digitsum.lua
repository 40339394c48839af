-- The Lua 5.4 twin of adding the digits of a text by recursion (bench/userblock_suite_bench.cpp).
@function algarismos(t, i)
  if i > #t then return 0 else return tonumber(string.sub(t, i, i)) + algarismos(t, i + 1) end
end
@s = 0
@i = 1
for r = 1, 6000 do
  s = s + algarismos(fmt(i) .. "8979323846", 1)
  i = i + 1
end
out("s", s)
