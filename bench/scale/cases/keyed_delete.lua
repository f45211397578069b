-- N keys made, then taken out oldest first; each key is read just before it goes.
local n = tonumber(arg[1])
local h, sum = {}, 0
for i = 0, n - 1 do h["k" .. i] = i end
for i = 0, n - 1 do
  local k = "k" .. i
  sum = (sum + h[k]) % 1000003
  h[k] = nil
end
print(string.format("sum %d left %d", sum, next(h) == nil and 0 or 1))
