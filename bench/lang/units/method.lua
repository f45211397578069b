-- One iteration: one call of an object's method, given one argument, as in objects.lua.
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({step = 3}, Counter) end
function Counter:add(x) return x + self.step end

local n = tonumber(arg[1])
local total = 0
local c = Counter.new()
for i = 0, n - 1 do
  total = c:add(i)
end
print(string.format("total %d", total))
