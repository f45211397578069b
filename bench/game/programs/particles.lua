seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

Particle = {}
Particle.__index = Particle

function Particle.new()
  return setmetatable({x = 0, y = 0, vx = 0, vy = 0, life = 0, k = 0}, Particle)
end

function Particle:spawn(ex, ey)
  self.x = ex
  self.y = ey
  self.vx = (nextRandom(200) - 100) * 0.03
  self.vy = (nextRandom(200) - 160) * 0.04
  self.life = 40 + nextRandom(80)
  self.k = 0
end

-- A fountain of 4000 particles: drag and gravity every frame, a bounce off the floor, and a
-- particle whose life runs out is born again at the emitter, which sweeps to and fro.
local frames = tonumber(arg[1])
local count, drag, gravity, ground = 4000, 0.985, 0.11, 560.0
local born, bounces, ticks = 0, 0, 0
local sumX, sumY = 0.0, 0.0
local ps = {}

for i = 1, count do
  local p = Particle.new()
  p:spawn(400.0, 300.0)
  ps[i] = p
end
for f = 0, frames - 1 do
  local ex = 200.0 + (f % 200) * 2.0
  for i = 1, count do
    local p = ps[i]
    p.vx = p.vx * drag
    p.vy = p.vy * drag + gravity
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    p.k = p.k + 1
    if p.y > ground then
      p.y = ground
      p.vy = p.vy * -0.55
      bounces = bounces + 1
    end
    p.life = p.life - 1
    if p.life <= 0 then
      p:spawn(ex, 300.0)
      born = born + 1
    end
  end
end
for i = 1, count do
  local p = ps[i]
  sumX = sumX + p.x
  sumY = sumY + p.y
  ticks = ticks + p.k
end
print(string.format("born %d bounces %d ticks %d", born, bounces, ticks))
print(string.format("sum %f %f", sumX, sumY))
