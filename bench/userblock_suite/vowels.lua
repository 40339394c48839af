-- The Lua 5.4 twin of a value block that counts the vowels of a text letter by letter (bench/userblock_suite_bench.cpp).
@function vogais(p)
  local n = 0
  local j = 1
  for k = 1, #p do
    if string.find("aeiou", string.sub(p, j, j), 1, true) then n = n + 1 end
    j = j + 1
  end
  return n
end
@frase = "o rato roeu a roupa do rei de roma e a rainha com raiva resolveu remendar"
@total = 0
@i = 0
for r = 1, 3000 do
  local a = (i % 50) + 1
  total = total + vogais(string.sub(frase, a, a + (i % 23)))
  i = i + 1
end
out("total", total)
out("frase", vogais(frase))
