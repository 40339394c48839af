-- The Lua 5.4 twin of bubble sort and insertion sort of 1,200 numbers in named lists (bench/scripts_vs_lua_bench.cpp).
@n = 1200
@A = {}
@B = {}
@semente = 12345
for r = 1, n do
  semente = (semente * 75 + 74) % 65537
  A[#A + 1] = semente % 100000
  B[#B + 1] = semente % 100000
end
@i = 1
@j = 1
@t = 0
for r = 1, n - 1 do
  j = 1
  for q = 1, n - i do
    if A[j] > A[j + 1] then t = A[j]; A[j] = A[j + 1]; A[j + 1] = t end
    j = j + 1
  end
  i = i + 1
end
i = 2
@chave = 0
for r = 1, n - 1 do
  chave = B[i]
  j = i - 1
  while not (j < 1 or B[j] < chave + 1) do
    B[j + 1] = B[j]
    j = j - 1
  end
  B[j + 1] = chave
  i = i + 1
end
out("A", A[1] .. "-" .. A[n])
out("B", B[1] .. "-" .. B[n])
out("meio", A[600] - B[600])
