-- N objects kept alive, then 2N made and dropped at once beside them.
local Node = {}
Node.__index = Node
function Node.new(id) return setmetatable({id = id, next = nil}, Node) end

local n = tonumber(arg[1])
local keep, sum = {}, 0
for i = 0, n - 1 do keep[i + 1] = Node.new(i) end
for i = 0, 2 * n - 1 do
  local o = Node.new(i)
  sum = (sum + o.id) % 1000003
end
print(string.format("sum %d kept %d", sum, #keep))
