-- The Lua 5.4 twin of fib 20 by recursion through a user block with a return (bench/scripts_vs_lua_bench.cpp).
@function fib(n)
  if n < 2 then return n else return fib(n - 1) + fib(n - 2) end
end
out("fib", fib(20))
