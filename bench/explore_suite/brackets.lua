-- The Lua 5.4 twin of brackets checked with a stack (bench/explore_suite_bench.cpp).
@s = "([{)]}"
@pilha = {}
@profundidade = 0
@function equilibrado(t)
  pilha = {}
  local k = 1
  local ok = 1
  local c = ""
  local p = 0
  for r = 1, #t do
    c = string.sub(t, k, k)
    p = string.find(s, c, 1, true)
    if p < 4 then
      pilha[#pilha + 1] = p
      if #pilha > profundidade then profundidade = #pilha end
    else
      if #pilha == 0 then
        ok = 0
      elseif pilha[#pilha] == p - 3 then
        table.remove(pilha, #pilha)
      else
        ok = 0
      end
    end
    k = k + 1
  end
  if #pilha > 0 then ok = 0 end
  return ok
end
@x = 7
@bons = 0
@letras = 0
@t = ""
for q = 1, 3000 do
  t = ""
  for r = 1, 24 do
    x = (x * 75 + 74) % 65537
    if x % 3 == 0 then
      local a = (x - x % 7) % 6 + 1
      t = t .. string.sub(s, a, a)
    else
      local a = x % 3 + x % 2
      t = t .. string.sub(s, a, a)
    end
  end
  letras = letras + #t
  bons = bons + equilibrado(t)
end
out("bons", bons)
out("profundidade", profundidade)
out("letras", letras)
out("ultimo", t)
