-- The Lua 5.4 twin of two value blocks that call each other (bench/userblock_suite_bench.cpp).
@ping = nil
@pong = nil
ping = function(n)
  if n < 1 then return 1 else return pong(n - 1) + n end
end
pong = function(n)
  if n < 1 then return 0 else return (ping(n - 1) * 3) % 9973 end
end
@s = 0
@i = 0
for r = 1, 12000 do
  s = s + ping(i % 24)
  i = i + 1
end
out("s", s)
