Heap = {}
Heap.__index = Heap

function Heap.new()
  local self = setmetatable({heap = {}}, Heap)
  for i = 1, 100 do self.heap[i] = 0 end
  return self
end

function Heap:fill(v)
  for i = 1, 100 do
    self.heap[i] = v
  end
end

-- One iteration: an element of an array kept in a field written in a method, as a binary
-- heap's sift does in bench/game's astar.
local n = tonumber(arg[1])
local h = Heap.new()
for r = 0, n - 1 do
  h:fill(r)
end
print(string.format("last %d", h.heap[100]))
