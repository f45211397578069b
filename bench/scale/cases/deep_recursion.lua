-- Recursion N deep, 20000 times.
function down(d)
  if d == 0 then return 0 end
  return down(d - 1) + 1
end

local n = tonumber(arg[1])
local sum = 0
for r = 1, 20000 do sum = sum + down(n) end
print(string.format("sum %d", sum))
