-- The iterative quicksort of bench/lists_bench.cpp (Lomuto partition, a list
-- of ranges as the stack) over the same 200,000 numbers, run by lua5.4.
-- Prints the seconds the sort took; exits with 1 if the result is not sorted.
local n = tonumber(arg and arg[1]) or 200000

local a = {}
local x = 12345
for k = 1, n do
  x = (x * 1103515245 + 12345) % 2147483648
  a[k] = x % 1000000
end

local function quicksort(a, n)
  local stack = {1, n}
  while #stack > 0 do
    local hi = stack[#stack]; stack[#stack] = nil
    local lo = stack[#stack]; stack[#stack] = nil
    if lo < hi then
      local pivot = a[hi]
      local i = lo - 1
      for j = lo, hi - 1 do
        if a[j] < pivot then
          i = i + 1
          local t = a[i]
          a[i] = a[j]
          a[j] = t
        end
      end
      local t = a[i + 1]
      a[i + 1] = a[hi]
      a[hi] = t
      stack[#stack + 1] = lo
      stack[#stack + 1] = i
      stack[#stack + 1] = i + 2
      stack[#stack + 1] = hi
    end
  end
end

local start = os.clock()
quicksort(a, n)
local seconds = os.clock() - start
for k = 2, n do
  if a[k - 1] > a[k] then os.exit(1) end
end
print(string.format("%.6f", seconds))
