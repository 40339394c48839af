-- The Lua 5.4 twin of a report built line by line (bench/explore_suite_bench.cpp).
@nl = string.char(10)
@relatorio = ""
@i = 1
@linha = ""
for q = 1, 10000 do
  linha = "linha " .. i .. ": pedidos " .. ((i * 7) % 1000) .. ", total " .. ((i * 37) % 10007)
  relatorio = relatorio .. (linha .. (", estado ok; observacao: tudo em ordem nesta linha do relatorio" .. nl))
  i = i + 1
end
out("tamanho", #relatorio)
out("fim", string.sub(relatorio, #relatorio - 40, #relatorio - 1))
