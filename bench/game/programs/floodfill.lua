seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

-- Tiles of three kinds (0 water, 1 grass, 2 rock), labelled by connected region. Region ids
-- only grow, so a label from an earlier labelling never matches and nothing is cleared.
-- Tiles are numbered from 0, as cells of the map.
TileMap = {}
TileMap.__index = TileMap

function TileMap.new(w, h)
  local self = setmetatable({w = w, h = h, nextId = 0, tiles = {}, label = {}}, TileMap)
  for i = 0, w * h - 1 do
    self.tiles[i] = nextRandom(3)
    self.label[i] = 0
  end
  return self
end

-- Each tile takes the kind most of its 3 x 3 neighbourhood has; a tie keeps its own kind.
function TileMap:smooth()
  local next, counts = {}, {}
  for y = 0, self.h - 1 do
    for x = 0, self.w - 1 do
      counts[0] = 0
      counts[1] = 0
      counts[2] = 0
      for dy = -1, 1 do
        for dx = -1, 1 do
          if x + dx >= 0 and x + dx < self.w and y + dy >= 0 and y + dy < self.h then
            local kind = self.tiles[(y + dy) * self.w + x + dx]
            counts[kind] = counts[kind] + 1
          end
        end
      end
      local best = self.tiles[y * self.w + x]
      for k = 0, 2 do
        if counts[k] > counts[best] then best = k end
      end
      next[y * self.w + x] = best
    end
  end
  self.tiles = next
end

-- The size of the region holding start, labelled id, filled through a stack of tiles.
function TileMap:fill(start, id)
  local kind, size = self.tiles[start], 0
  local stack, top = {start}, 1
  self.label[start] = id
  while top > 0 do
    local n = stack[top]
    top = top - 1
    size = size + 1
    local x = n % self.w
    if x > 0 and self.label[n - 1] ~= id and self.tiles[n - 1] == kind then
      self.label[n - 1] = id
      top = top + 1
      stack[top] = n - 1
    end
    if x < self.w - 1 and self.label[n + 1] ~= id and self.tiles[n + 1] == kind then
      self.label[n + 1] = id
      top = top + 1
      stack[top] = n + 1
    end
    if n >= self.w and self.label[n - self.w] ~= id and self.tiles[n - self.w] == kind then
      self.label[n - self.w] = id
      top = top + 1
      stack[top] = n - self.w
    end
    if n < self.w * (self.h - 1) and self.label[n + self.w] ~= id and self.tiles[n + self.w] == kind then
      self.label[n + self.w] = id
      top = top + 1
      stack[top] = n + self.w
    end
  end
  return size
end

-- A 160 x 120 map: after each round of 40 tiles changed, every region is found again.
local rounds = tonumber(arg[1])
local regions, largest, check = 0, 0, 0
local map = TileMap.new(160, 120)
map:smooth()
map:smooth()
map:smooth()
for r = 0, rounds - 1 do
  for k = 0, 39 do
    local at = nextRandom(160 * 120)
    map.tiles[at] = nextRandom(3)
  end
  local first = map.nextId + 1
  for i = 0, 160 * 120 - 1 do
    if map.label[i] < first then
      map.nextId = map.nextId + 1
      local size = map:fill(i, map.nextId)
      if size > largest then largest = size end
      check = (check + size * (map.nextId - first + 1)) % 1000003
    end
  end
  regions = regions + map.nextId - first + 1
end
print(string.format("regions %d largest %d check %d", regions, largest, check))
