-- The Lua 5.4 twin of a text of 8,996 letters built by joins, then its letters read one by one (bench/scripts_vs_lua_bench.cpp).
@s = ""
for r = 1, 346 do s = s .. "abcdefghijklmnopqrstuvwxyz" end
@vogais = 0
@k = 1
@letra = ""
for r = 1, #s do
  letra = string.sub(s, k, k)
  if letra == "a" or letra == "e" then vogais = vogais + 1 end
  k = k + 1
end
out("letras", #s)
out("vogais", vogais)
