-- The Lua 5.4 twin of a value block that reverses a text letter by letter (bench/userblock_suite_bench.cpp).
@function espelho(t)
  local r = ""
  local j = #t
  for k = 1, #t do
    r = r .. string.sub(t, j, j)
    j = j - 1
  end
  return r
end
@total = 0
@iguais = 0
@i = 1
@w = ""
for r = 1, 4000 do
  w = espelho("palavra" .. fmt(i))
  total = total + #w
  local e = espelho(w)
  if string.sub(w, 1, 1) == string.sub(e, #w, #w) then iguais = iguais + 1 end
  i = i + 1
end
out("total", total)
out("iguais", iguais)
out("ultima", w)
