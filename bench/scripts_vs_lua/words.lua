-- The Lua 5.4 twin of word frequency with lists: a text of 2,000 words built by joins, read letter by letter into words, each counted in a list (bench/scripts_vs_lua_bench.cpp).
@dicionario = {"sol", "mar", "céu", "pão", "lua", "rio", "flor", "vento"}
@texto = ""
@i = 1
for r = 1, 2000 do
  texto = texto .. (dicionario[(i * i + 3) % 8 + 1] .. "/")
  i = i + 1
end
@function posicao(x, lista)
  for q = 1, #lista do if lista[q] == x then return q end end
  return 0
end
@palavras = {}
@contagens = {}
@palavra = ""
@c = ""
@p = 0
for c_ in texto:gmatch(utf8.charpattern) do
  c = c_
  if c == "/" then
    p = posicao(palavra, palavras)
    if p == 0 then
      palavras[#palavras + 1] = palavra
      contagens[#contagens + 1] = 1
    else
      contagens[p] = contagens[p] + 1
    end
    palavra = ""
  else
    palavra = palavra .. c
  end
end
out("distintas", #palavras)
out("primeira", palavras[1])
out("vezes", contagens[1])
out("segunda", palavras[2])
out("vezes2", contagens[2])
