seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

Ball = {}
Ball.__index = Ball

function Ball.new(x, y, vx, vy, r)
  return setmetatable({x = x, y = y, vx = vx, vy = vy, r = r, invMass = 1.0 / (r * r)}, Ball)
end

function Ball:move(w, h)
  self.vy = self.vy + 0.05
  self.x = self.x + self.vx
  self.y = self.y + self.vy
  if self.x < self.r then self.x = self.r; self.vx = -self.vx * 0.9 end
  if self.x > w - self.r then self.x = w - self.r; self.vx = -self.vx * 0.9 end
  if self.y < self.r then self.y = self.r; self.vy = -self.vy * 0.9 end
  if self.y > h - self.r then self.y = h - self.r; self.vy = -self.vy * 0.9 end
end

-- Separates two overlapping balls by their inverse masses and, when they close on each
-- other, exchanges an impulse along the line between their centres.
function collide(a, b)
  local dx, dy, rr = b.x - a.x, b.y - a.y, a.r + b.r
  local d2 = dx * dx + dy * dy
  if d2 >= rr * rr or d2 < 0.0001 then return false end
  local d = math.sqrt(d2)
  local nx, ny = dx / d, dy / d
  local total = a.invMass + b.invMass
  local push = (rr - d) / total
  a.x = a.x - nx * push * a.invMass
  a.y = a.y - ny * push * a.invMass
  b.x = b.x + nx * push * b.invMass
  b.y = b.y + ny * push * b.invMass
  local vn = (b.vx - a.vx) * nx + (b.vy - a.vy) * ny
  if vn < 0.0 then
    local j = -1.8 * vn / total
    a.vx = a.vx - j * nx * a.invMass
    a.vy = a.vy - j * ny * a.invMass
    b.vx = b.vx + j * nx * b.invMass
    b.vy = b.vy + j * ny * b.invMass
  end
  return true
end

-- 300 balls of different sizes falling in a box, every pair tested every frame.
local frames = tonumber(arg[1])
local count, contacts = 300, 0
local sumX, sumY, energy = 0.0, 0.0, 0.0
local balls = {}
for i = 1, count do
  -- Arguments are evaluated left to right in both languages, so the draws match.
  balls[i] = Ball.new(20.0 + nextRandom(760), 20.0 + nextRandom(560), (nextRandom(41) - 20) * 0.1,
                      (nextRandom(41) - 20) * 0.1, 4.0 + nextRandom(7))
end
for f = 0, frames - 1 do
  for i = 1, count do balls[i]:move(800.0, 600.0) end
  for i = 1, count do
    local a = balls[i]
    for j = i + 1, count do
      if collide(a, balls[j]) then contacts = contacts + 1 end
    end
  end
end
for i = 1, count do
  local a = balls[i]
  sumX = sumX + a.x
  sumY = sumY + a.y
  energy = energy + (a.vx * a.vx + a.vy * a.vy) / a.invMass
end
print(string.format("contacts %d", contacts))
print(string.format("sum %f %f energy %f", sumX, sumY, energy))
