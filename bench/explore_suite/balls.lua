-- The Lua 5.4 twin of forty balls bouncing in a box (bench/explore_suite_bench.cpp).
@bx = {}
@by = {}
@vx = {}
@vy = {}
@batidas = 0
@function mova(i)
  local x = bx[i] + vx[i]
  local y = by[i] + vy[i]
  if x < 0 or x > 1000 then
    vx[i] = 0 - vx[i]
    x = bx[i] + vx[i]
    batidas = batidas + 1
  end
  if y < 0 or y > 600 then
    vy[i] = 0 - vy[i]
    y = by[i] + vy[i]
    batidas = batidas + 1
  end
  bx[i] = x
  by[i] = y
end
@i = 1
for q = 1, 40 do
  bx[#bx + 1] = (i * 97) % 1000
  by[#by + 1] = (i * 61) % 600
  vx[#vx + 1] = (i * 7) % 23 - 11
  vy[#vy + 1] = (i * 11) % 19 - 9
  i = i + 1
end
for s = 1, 2500 do
  i = 1
  for q = 1, 40 do
    mova(i)
    i = i + 1
  end
end
@soma = 0
i = 1
for q = 1, 40 do
  soma = soma + bx[i] + by[i] * 3
  i = i + 1
end
out("batidas", batidas)
out("soma", soma)
out("primeira", bx[1])
