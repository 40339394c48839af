-- The Lua 5.4 twin of a shunting-yard calculator with two stacks (bench/explore_suite_bench.cpp).
@valores = {}
@ops = {}
@function prioridade(op)
  if op == "*" then return 2 elseif op == "(" then return 0 else return 1 end
end
@function aplique()
  local b = valores[#valores]
  table.remove(valores, #valores)
  local a = valores[#valores]
  table.remove(valores, #valores)
  local op = ops[#ops]
  table.remove(ops, #ops)
  if op == "+" then valores[#valores + 1] = a + b
  elseif op == "-" then valores[#valores + 1] = a - b
  else valores[#valores + 1] = a * b end
end
@function calcule(e)
  local t = "(" .. e .. ")"
  valores = {}
  ops = {}
  local k = 1
  local num = 0
  local lendo = 0
  local c = ""
  local cod = 0
  for r = 1, #t do
    c = string.sub(t, k, k)
    cod = string.byte(c)
    if cod > 47 and cod < 58 then
      num = num * 10 + (cod - 48)
      lendo = 1
    else
      if lendo == 1 then
        valores[#valores + 1] = num
        num = 0
        lendo = 0
      end
      if c == "(" then
        ops[#ops + 1] = c
      elseif c == ")" then
        while not (ops[#ops] == "(") do aplique() end
        table.remove(ops, #ops)
      else
        while not (prioridade(ops[#ops]) < prioridade(c)) do aplique() end
        ops[#ops + 1] = c
      end
    end
    k = k + 1
  end
  return valores[1]
end
@contas = {"(1+2)*3-4*(5-6)+7", "12*(3+4*(5-2))-(8-3)*2", "((2+3)*(4+5)-6)*7+8*9-10", "100-2*3*4+(5+6)*(7-8*9)"}
@total = 0
@i = 0
@r = 0
for q = 1, 1000 do
  r = calcule(contas[i % 4 + 1])
  total = total + r
  i = i + 1
end
out("total", total)
out("ultimo", r)
