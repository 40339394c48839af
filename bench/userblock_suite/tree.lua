-- The Lua 5.4 twin of a value block that builds a bracketed tree of texts (bench/userblock_suite_bench.cpp).
@function arvore(n)
  if n == 0 then return "x" else return "(" .. arvore(n - 1) .. " " .. arvore(n - 1) .. ")" end
end
@total = 0
@t = ""
for r = 1, 6 do
  t = arvore(12)
  total = total + #t
end
out("total", total)
out("inicio", string.sub(t, 1, 14))
