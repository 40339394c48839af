-- The Lua 5.4 twin of the product of two 60x60 matrices held as lists of lists (item of item) (bench/scripts_vs_lua_bench.cpp).
@n = 60
@A = {}
@B = {}
for i = 1, n do
  local linha = {}
  @j = 1
  for r = 1, n do linha[#linha + 1] = (i + j) % 7; j = j + 1 end
  A[#A + 1] = linha
  linha = {}
  j = 1
  for r = 1, n do linha[#linha + 1] = (i * j) % 5; j = j + 1 end
  B[#B + 1] = linha
end
@soma = 0
@c = 0
for i = 1, n do
  for j = 1, n do
    c = 0
    for k = 1, n do c = c + A[i][k] * B[k][j] end
    soma = soma + c * ((i + j) % 3)
  end
end
out("soma", soma)
