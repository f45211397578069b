Vec = {}
Vec.__index = Vec
function Vec.new(x, y) return setmetatable({x = x, y = y}, Vec) end
function Vec:add(o) return Vec.new((self.x + o.x) % 1000, (self.y + o.y) % 1000) end
function Vec:dot(o) return self.x * o.x + self.y * o.y end

-- Two new objects an iteration, each read through fields and methods.
local n = tonumber(arg[1])
local sum = 0
local acc = Vec.new(0, 0)
for i = 0, n - 1 do
  local v = Vec.new(i % 10, i % 7)
  acc = acc:add(v)
  sum = (sum + acc:dot(v)) % 1000003
end
print(string.format("acc %d %d sum %d", acc.x, acc.y, sum))
