-- One iteration: a tight integer loop's body, as in loops.lua.
local n = tonumber(arg[1])
local i, sum = 7, 0
for j = 0, n - 1 do
  sum = (sum + i * j + j) % 1000003
end
print(string.format("sum %d", sum))
