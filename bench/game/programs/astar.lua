seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

-- A binary min-heap of nodes by priority, in two arrays that grow to the largest size seen
-- and are reused from one search to the next.
Heap = {}
Heap.__index = Heap

function Heap.new()
  return setmetatable({nodes = {}, prio = {}, size = 0}, Heap)
end

function Heap:clear()
  self.size = 0
end

function Heap:push(node, p)
  local i = self.size + 1
  self.size = i
  while i > 1 do
    local parent = i // 2
    if self.prio[parent] <= p then break end
    self.nodes[i] = self.nodes[parent]
    self.prio[i] = self.prio[parent]
    i = parent
  end
  self.nodes[i] = node
  self.prio[i] = p
end

-- Takes the node of least priority: the last entry sinks from the root to its place.
function Heap:pop()
  local top = self.nodes[1]
  local n = self.size - 1
  self.size = n
  local last, lp = self.nodes[n + 1], self.prio[n + 1]
  local i = 1
  while true do
    local c = 2 * i
    if c > n then break end
    if c + 1 <= n and self.prio[c + 1] < self.prio[c] then c = c + 1 end
    if self.prio[c] >= lp then break end
    self.nodes[i] = self.nodes[c]
    self.prio[i] = self.prio[c]
    i = c
  end
  self.nodes[i] = last
  self.prio[i] = lp
  return top
end

-- A walled grid searched with A*, four ways, Manhattan distance. A node's cost and closed
-- mark count only when stamped with the current search, so nothing is cleared between searches.
-- Nodes are numbered from 0, as cells of the map.
Grid = {}
Grid.__index = Grid

function Grid.new(w, h)
  local self = setmetatable({w = w, h = h, stamp = 0, expanded = 0,
                             walls = {}, g = {}, seen = {}, closed = {}}, Grid)
  for i = 0, w * h - 1 do
    self.walls[i] = nextRandom(100) < 30
    self.g[i] = 0
    self.seen[i] = 0
    self.closed[i] = 0
  end
  self.open = Heap.new()
  return self
end

function Grid:heuristic(n, goal)
  local dx, dy = n % self.w - goal % self.w, n // self.w - goal // self.w
  if dx < 0 then dx = -dx end
  if dy < 0 then dy = -dy end
  return dx + dy
end

function Grid:visit(m, cost, goal)
  if self.walls[m] then return end
  if self.seen[m] == self.stamp and self.g[m] <= cost then return end
  self.seen[m] = self.stamp
  self.g[m] = cost
  self.open:push(m, cost + self:heuristic(m, goal))
end

-- The length of the shortest path, or -1 when the goal cannot be reached.
function Grid:find(start, goal)
  self.stamp = self.stamp + 1
  self.open:clear()
  self.seen[start] = self.stamp
  self.g[start] = 0
  self.open:push(start, self:heuristic(start, goal))
  while self.open.size > 0 do
    local n = self.open:pop()
    if n == goal then return self.g[n] end
    if self.closed[n] ~= self.stamp then
      self.closed[n] = self.stamp
      self.expanded = self.expanded + 1
      local x = n % self.w
      local cost = self.g[n] + 1
      if x > 0 then self:visit(n - 1, cost, goal) end
      if x < self.w - 1 then self:visit(n + 1, cost, goal) end
      if n >= self.w then self:visit(n - self.w, cost, goal) end
      if n < self.w * (self.h - 1) then self:visit(n + self.w, cost, goal) end
    end
  end
  return -1
end

function Grid:openCell()
  local n = nextRandom(self.w * self.h)
  while self.walls[n] do n = nextRandom(self.w * self.h) end
  return n
end

-- Paths between random open cells of a 120 x 120 map with 30% walls.
local searches = tonumber(arg[1])
local found, total = 0, 0
local grid = Grid.new(120, 120)
for s = 0, searches - 1 do
  local length = grid:find(grid:openCell(), grid:openCell())
  if length >= 0 then
    found = found + 1
    total = total + length
  end
end
print(string.format("found %d of %d total length %d", found, searches, total))
print(string.format("expanded %d", grid.expanded))
