-- The Lua 5.4 twin of a prime sieve of 100,000 in a named list (bench/scripts_vs_lua_bench.cpp).
@n = 100000
@primo = {}
for r = 1, n do primo[#primo + 1] = 1 end
primo[1] = 0
@i = 2
@j = 0
while not (i * i > n) do
  if primo[i] == 1 then
    j = i * i
    while not (j > n) do
      primo[j] = 0
      j = j + i
    end
  end
  i = i + 1
end
@conta = 0
i = 1
for r = 1, n do
  conta = conta + primo[i]
  i = i + 1
end
out("primos", conta)
