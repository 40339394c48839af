@i = 0
@s = 0
while not (i > 300000 or s > 900000) do
  i = i + 1
  s = s + i % 7
end
out("i", i)
out("s", s)
