-- The Lua 5.4 twin of a value block with a loop over local variables (bench/userblock_suite_bench.cpp).
@function passos(n)
  local k = n
  local c = 0
  while k ~= 1 do
    if k % 2 == 0 then k = k // 2 else k = k * 3 + 1 end
    c = c + 1
  end
  return c
end
@s = 0
@maior = 0
@i = 1
for r = 1, 2500 do
  @p = passos(i)
  s = s + p
  maior = math.max(maior, p)
  i = i + 1
end
out("s", s)
out("maior", maior)
