seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

Mover = {}
Mover.__index = Mover

function Mover.new(id)
  local self = setmetatable({id = id}, Mover)
  self.x = nextRandom(1024) + 0.5
  self.y = nextRandom(768) + 0.5
  self.vx = (nextRandom(61) - 30) * 0.1
  self.vy = (nextRandom(61) - 30) * 0.1
  self.r = 3.0 + nextRandom(6)
  return self
end

function Mover:move(w, h)
  self.x = self.x + self.vx
  self.y = self.y + self.vy
  if self.x < 0.0 then self.x = -self.x; self.vx = -self.vx end
  if self.x >= w then self.x = 2.0 * w - self.x - 0.001; self.vx = -self.vx end
  if self.y < 0.0 then self.y = -self.y; self.vy = -self.vy end
  if self.y >= h then self.y = 2.0 * h - self.y - 0.001; self.vy = -self.vy end
end

-- Buckets of movers by the grid cell their centre is in, emptied and filled every frame.
-- Cells are numbered from 0, row by row.
SpatialHash = {}
SpatialHash.__index = SpatialHash

function SpatialHash.new(size, cols, rows)
  local self = setmetatable({size = size, cols = cols, rows = rows, cells = {}}, SpatialHash)
  for i = 0, cols * rows - 1 do self.cells[i] = {} end
  return self
end

function SpatialHash:clear()
  for i = 0, self.cols * self.rows - 1 do self.cells[i] = {} end
end

function SpatialHash:insert(m)
  local bucket = self.cells[math.floor(m.y / self.size) * self.cols + math.floor(m.x / self.size)]
  bucket[#bucket + 1] = m
end

-- Movers with a higher id that overlap m, found in m's cell and the eight around it; the
-- cells are larger than twice the largest radius, so no overlap is missed.
function SpatialHash:overlaps(m)
  local cx, cy = math.floor(m.x / self.size), math.floor(m.y / self.size)
  local hits = 0
  for y = cy - 1, cy + 1 do
    if y >= 0 and y < self.rows then
      for x = cx - 1, cx + 1 do
        if x >= 0 and x < self.cols then
          local bucket = self.cells[y * self.cols + x]
          for i = 1, #bucket do
            local o = bucket[i]
            if o.id > m.id then
              local dx, dy, rr = o.x - m.x, o.y - m.y, o.r + m.r
              if dx * dx + dy * dy < rr * rr then hits = hits + 1 end
            end
          end
        end
      end
    end
  end
  return hits
end

-- 1500 movers in a 1024 x 768 world over a grid of 32-unit cells.
local frames = tonumber(arg[1])
local count, touching, most, sumX = 1500, 0, 0, 0.0
local movers = {}
local grid = SpatialHash.new(32.0, 32, 24)
for i = 1, count do movers[i] = Mover.new(i - 1) end
for f = 0, frames - 1 do
  grid:clear()
  for i = 1, count do
    movers[i]:move(1024.0, 768.0)
    grid:insert(movers[i])
  end
  local hits = 0
  for i = 1, count do hits = hits + grid:overlaps(movers[i]) end
  touching = touching + hits
  if hits > most then most = hits end
end
for i = 1, count do sumX = sumX + movers[i].x end
print(string.format("pairs %d most %d x %f", touching, most, sumX))
