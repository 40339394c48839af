-- The Lua 5.4 twin of a text of 4,800 letters with accents built by joins, reversed letter by letter into a new text, then checked letter by letter (bench/scripts_vs_lua_bench.cpp).
@s = ""
for r = 1, 300 do s = s .. "olá, ação é já! " end
@letras_s = {}
for c in s:gmatch(utf8.charpattern) do letras_s[#letras_s + 1] = c end
@t = ""
@k = 1
for r = 1, #letras_s do
  t = letras_s[k] .. t
  k = k + 1
end
@letras_t = {}
for c in t:gmatch(utf8.charpattern) do letras_t[#letras_t + 1] = c end
@n = #letras_s
@iguais = 0
k = 1
for r = 1, #letras_t do
  if letras_t[k] == letras_s[n + 1 - k] then iguais = iguais + 1 end
  k = k + 1
end
out("letras", #letras_t)
out("iguais", iguais)
out("primeira", letras_t[2])
