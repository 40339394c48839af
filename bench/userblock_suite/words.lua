-- The Lua 5.4 twin of a value block that counts the words of a text by its spaces (bench/userblock_suite_bench.cpp).
@function palavras(t)
  local n = 0
  local dentro = 0
  local k = 1
  for q = 1, #t do
    if string.sub(t, k, k) == " " then
      dentro = 0
    else
      if dentro == 0 then
        n = n + 1
        dentro = 1
      end
    end
    k = k + 1
  end
  return n
end
@frase = "um  dia de sol   na praia com  os amigos e a bola de couro velha"
@total = 0
@i = 0
for r = 1, 3000 do
  local a = (i % 40) + 1
  total = total + palavras(string.sub(frase, a, a + ((i * 7) % 31)))
  i = i + 1
end
out("total", total)
out("frase", palavras(frase))
