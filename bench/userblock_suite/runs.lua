-- The Lua 5.4 twin of a value block that writes a text as runs of letters with their counts (bench/userblock_suite_bench.cpp).
@function comprima(t)
  local r = ""
  local c = string.sub(t, 1, 1)
  local n = 0
  local k = 1
  for q = 1, #t do
    if string.sub(t, k, k) == c then
      n = n + 1
    else
      r = r .. fmt(n) .. c
      c = string.sub(t, k, k)
      n = 1
    end
    k = k + 1
  end
  return r .. fmt(n) .. c
end
@letras = "abcdefghijklmnopqrstuvwxyz"
@base = "aaabccddddeffffffghhiiijjjjjkllmmmnnnnoooooopqqrrrsssstuuuvvvvvwwxxxyyyz"
@total = 0
@i = 0
@w = ""
for r = 1, 3000 do
  local q = i % 26 + 1
  w = comprima(string.sub(letras, q, q) .. base)
  total = total + #w
  i = i + 1
end
out("total", total)
out("ultima", w)
