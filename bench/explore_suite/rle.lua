-- The Lua 5.4 twin of run-length coding and decoding (bench/explore_suite_bench.cpp).
@function codifique(t)
  local r = ""
  local c = string.sub(t, 1, 1)
  local n = 0
  local k = 1
  for q = 1, #t do
    if string.sub(t, k, k) == c then
      n = n + 1
    else
      r = r .. (n .. c)
      c = string.sub(t, k, k)
      n = 1
    end
    k = k + 1
  end
  return r .. (n .. c)
end
@function decodifique(t)
  local r = ""
  local n = 0
  local k = 1
  local cod = 0
  for q = 1, #t do
    cod = string.byte(t, k)
    if cod < 58 then
      n = n * 10 + (cod - 48)
    else
      for p = 1, n do r = r .. string.sub(t, k, k) end
      n = 0
    end
    k = k + 1
  end
  return r
end
@g = 99
@iguais = 0
@codigo = 0
@t = ""
@peca = ""
@z = ""
for q = 1, 400 do
  t = ""
  for p = 1, 30 do
    g = (g * 75 + 74) % 65537
    peca = string.char(g % 4 + 97)
    for m = 1, g % 9 + 1 do t = t .. peca end
  end
  z = codifique(t)
  codigo = codigo + #z
  if decodifique(z) == t then iguais = iguais + 1 end
end
out("iguais", iguais)
out("codigo", codigo)
out("ultimo", z)
