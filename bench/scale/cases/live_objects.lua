-- N objects made and kept, each linked to the one before it, then walked.
local Node = {}
Node.__index = Node
function Node.new(id) return setmetatable({id = id, next = nil}, Node) end

local n = tonumber(arg[1])
local keep, last, sum = {}, nil, 0
for i = 0, n - 1 do
  local o = Node.new(i)
  o.next = last
  keep[i + 1] = o
  last = o
end
for i = 1, n do sum = (sum + keep[i].id) % 1000003 end
print(string.format("sum %d", sum))
