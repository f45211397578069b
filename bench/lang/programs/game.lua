seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) places the entities identically.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

Entity = {}
Entity.__index = Entity
function Entity.new(x, y, vx, vy, r)
  return setmetatable({x = x, y = y, vx = vx, vy = vy, r = r, hits = 0}, Entity)
end

-- Moves one step and bounces off the edges of a w x h field.
function Entity:update(w, h)
  self.x = self.x + self.vx
  self.y = self.y + self.vy
  if self.x < 0.0 then self.x = -self.x; self.vx = -self.vx end
  if self.x > w then self.x = 2.0 * w - self.x; self.vx = -self.vx end
  if self.y < 0.0 then self.y = -self.y; self.vy = -self.vy end
  if self.y > h then self.y = 2.0 * h - self.y; self.vy = -self.vy end
end

function Entity:touches(o)
  local dx, dy, rr = self.x - o.x, self.y - o.y, self.r + o.r
  return dx * dx + dy * dy < rr * rr
end

-- 1000 entities moved and bounced every frame, each tested against its next four in the list.
local frames = tonumber(arg[1])
local count, collisions = 1000, 0
local sumX, sumY = 0.0, 0.0
local ents = {}
for i = 1, count do
  -- Arguments are evaluated left to right in both languages, so the draws match.
  ents[i] = Entity.new(nextRandom(800) + 0.5, nextRandom(600) + 0.5,
                       nextRandom(7) - 3 + 0.25, nextRandom(5) - 2 + 0.75, nextRandom(4) + 2)
end
for f = 0, frames - 1 do
  for i = 1, count do ents[i]:update(800.0, 600.0) end
  for i = 1, count do
    local e = ents[i]
    for j = 1, 4 do
      local o = ents[(i - 1 + j) % count + 1]
      if e:touches(o) then
        collisions = collisions + 1
        e.hits = e.hits + 1
      end
    end
  end
end
for i = 1, count do
  sumX = sumX + ents[i].x
  sumY = sumY + ents[i].y
end
print(string.format("collisions %d first %d", collisions, ents[1].hits))
print(string.format("sum %f %f", sumX, sumY))
