-- One iteration: one call of a closure capturing its maker's parameter, as in closures.lua.
function makeAdder(k)
  return function(x) return x + k end
end

local n = tonumber(arg[1])
local total = 0
local f = makeAdder(3)
for i = 0, n - 1 do
  total = f(i)
end
print(string.format("total %d", total))
