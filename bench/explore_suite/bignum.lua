-- The Lua 5.4 twin of big numbers by schoolbook arithmetic, digits in tables (bench/explore_suite_bench.cpp).
@num = {1}
@function multiplique(f)
  local vai = 0
  local k = 1
  local p = 0
  for q = 1, #num do
    p = num[k] * f + vai
    num[k] = p % 10
    vai = (p - p % 10) // 10
    k = k + 1
  end
  while not (vai == 0) do
    num[#num + 1] = vai % 10
    vai = (vai - vai % 10) // 10
  end
end
@function some(lista)
  local s = 0
  local k = 1
  for q = 1, #lista do
    s = s + lista[k]
    k = k + 1
  end
  return s
end
@f = 2
for q = 1, 149 do
  multiplique(f)
  f = f + 1
end
@n = #num
@quadrado = {}
for q = 1, n * 2 do quadrado[#quadrado + 1] = 0 end
@i = 1
@vai = 0
@a = 0
@j = 1
@p = 0
for q = 1, n do
  vai = 0
  a = num[i]
  j = 1
  for r = 1, n do
    p = a * num[j] + quadrado[i + j - 1] + vai
    quadrado[i + j - 1] = p % 10
    vai = (p - p % 10) // 10
    j = j + 1
  end
  quadrado[i + n] = vai
  i = i + 1
end
while not (quadrado[#quadrado] > 0) do table.remove(quadrado, #quadrado) end
out("digitos", n)
out("soma", some(num))
out("quadrado", #quadrado)
out("soma2", some(quadrado))
out("topo", quadrado[#quadrado])
