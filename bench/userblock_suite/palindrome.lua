-- The Lua 5.4 twin of a value block that counts the letters of a text that differ from their mirror letters (bench/userblock_suite_bench.cpp).
@function diferencas(t)
  local d = 0
  local i = 1
  local j = #t
  while not (i > j) do
    if string.sub(t, i, i) ~= string.sub(t, j, j) then
      d = d + 1
    end
    i = i + 1
    j = j - 1
  end
  return d
end
@frase = "socorrammesubinoonibusemmarrocos"
@total = 0
@iguais = 0
@i = 0
for r = 1, 3000 do
  local a = (i % 16) + 1
  local d = diferencas(string.sub(frase, a, (33 - a) - (i % 3)))
  total = total + d
  if d == 0 then iguais = iguais + 1 end
  i = i + 1
end
out("total", total)
out("iguais", iguais)
out("frase", diferencas(frase))
