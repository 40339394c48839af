-- The Lua 5.4 twin of the whole tic-tac-toe game tree searched by minimax as one call (bench/userblock_suite_bench.cpp).
@linhas = {1, 4, 7, 1, 2, 3, 1, 3, 2, 5, 8, 4, 5, 6, 5, 5, 3, 6, 9, 7, 8, 9, 9, 7}
@tabuleiro = {0, 0, 0, 0, 0, 0, 0, 0, 0}
@nos = 0
@function vencedor(m)
  local k = 1
  local a = 0
  for q = 1, 8 do
    a = tabuleiro[linhas[k]]
    if a > 0 and (tabuleiro[linhas[k + 8]] == a and tabuleiro[linhas[k + 16]] == a) then return a end
    k = k + 1
  end
  return 0
end
@function minimax(j, m)
  nos = nos + 1
  local w = vencedor(m)
  if w == 1 then return 1 end
  if w == 2 then return 0 - 1 end
  if m == 9 then return 0 end
  local melhor = 0 - 2
  if j == 2 then melhor = 2 end
  local k = 1
  local s = 0
  for q = 1, 9 do
    if tabuleiro[k] == 0 then
      tabuleiro[k] = j
      s = minimax(3 - j, m + 1)
      tabuleiro[k] = 0
      if j == 1 and s > melhor then melhor = s end
      if j == 2 and s < melhor then melhor = s end
    end
    k = k + 1
  end
  return melhor
end
@pontos = minimax(1, 0)
out("nos", nos)
out("pontos", pontos)
