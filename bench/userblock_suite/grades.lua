-- The Lua 5.4 twin of a value block that gives a letter grade through a chain of if/else (bench/userblock_suite_bench.cpp).
@function conceito(nota)
  if nota > 89 then return "A"
  elseif nota > 79 then return "B"
  elseif nota > 69 then return "C"
  elseif nota > 59 then return "D"
  else return "F" end
end
@aprovados = 0
@codigos = 0
@i = 1
@g = ""
for r = 1, 40000 do
  g = conceito((i * 37) % 101)
  if g == "A" then aprovados = aprovados + 1 end
  codigos = codigos + string.byte(g)
  i = i + 1
end
out("aprovados", aprovados)
out("codigos", codigos)
out("ultimo", g)
