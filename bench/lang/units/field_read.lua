Heap = {}
Heap.__index = Heap

function Heap.new()
  local self = setmetatable({heap = {}}, Heap)
  for i = 1, 100 do self.heap[i] = i - 1 end
  return self
end

function Heap:total()
  local t = 0
  for i = 1, 100 do
    t = t + self.heap[i]
  end
  return t
end

-- One iteration: an element of an array kept in a field read in a method, as a binary heap's
-- sift does in bench/game's astar.
local n = tonumber(arg[1])
local t = 0
local h = Heap.new()
for r = 1, n do
  t = h:total()
end
print(string.format("total %d", t))
