seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

Tween = {}
Tween.__index = Tween

function Tween.new()
  return setmetatable({from = 0, to = 0, duration = 0, elapsed = 0, value = 0}, Tween)
end

function Tween:start(from, to, duration, ease)
  self.from = from
  self.to = to
  self.duration = duration
  self.elapsed = 0.0
  self.value = from
  self.ease = ease
end

-- Moves on by dt seconds; true once the tween has reached its end.
function Tween:update(dt)
  self.elapsed = self.elapsed + dt
  local k = self.elapsed / self.duration
  if k > 1.0 then k = 1.0 end
  self.value = self.from + (self.to - self.from) * self.ease(k)
  return self.elapsed >= self.duration
end

-- Each sprite moves, fades and scales by three tweens; a tween that ends starts again towards
-- a new target with the next easing.
Sprite = {}
Sprite.__index = Sprite

function Sprite.new(easings)
  local self = setmetatable({x = Tween.new(), y = Tween.new(), alpha = Tween.new(), turns = 0}, Sprite)
  self.x:start(nextRandom(800) * 1.0, nextRandom(800) * 1.0, 0.5 + nextRandom(20) * 0.1, easings[1])
  self.y:start(nextRandom(600) * 1.0, nextRandom(600) * 1.0, 0.5 + nextRandom(20) * 0.1, easings[2])
  self.alpha:start(0.0, 1.0, 0.5 + nextRandom(20) * 0.1, easings[3])
  return self
end

function Sprite:again(t, range, easings)
  self.turns = self.turns + 1
  t:start(t.value, nextRandom(range) * 1.0, 0.5 + nextRandom(20) * 0.1,
          easings[self.turns % #easings + 1])
end

function Sprite:update(dt, easings)
  if self.x:update(dt) then self:again(self.x, 800, easings) end
  if self.y:update(dt) then self:again(self.y, 600, easings) end
  if self.alpha:update(dt) then self:again(self.alpha, 2, easings) end
end

-- 1500 sprites at 60 frames a second.
local frames = tonumber(arg[1])
local count, turns = 1500, 0
local dt, sumX, sumY, sumA = 1.0 / 60.0, 0.0, 0.0, 0.0
local easings, sprites = {}, {}
easings[1] = function(k) return k end
easings[2] = function(k) return k * k end
easings[3] = function(k) return k * (2.0 - k) end
easings[4] = function(k)
  if k < 0.5 then return 4.0 * k * k * k end
  return (k - 1.0) * (2.0 * k - 2.0) * (2.0 * k - 2.0) + 1.0
end
easings[5] = function(k)
  local t = k - 1.0
  return t * t * (2.70158 * t + 1.70158) + 1.0
end
easings[6] = function(k)
  if k < 1.0 / 2.75 then return 7.5625 * k * k end
  if k < 2.0 / 2.75 then
    k = k - 1.5 / 2.75
    return 7.5625 * k * k + 0.75
  end
  if k < 2.5 / 2.75 then
    k = k - 2.25 / 2.75
    return 7.5625 * k * k + 0.9375
  end
  k = k - 2.625 / 2.75
  return 7.5625 * k * k + 0.984375
end
easings[7] = function(k) return k * k * (3.0 - 2.0 * k) end
for i = 1, count do sprites[i] = Sprite.new(easings) end
for f = 0, frames - 1 do
  for i = 1, count do
    sprites[i]:update(dt, easings)
  end
end
for i = 1, count do
  local s = sprites[i]
  turns = turns + s.turns
  sumX = sumX + s.x.value
  sumY = sumY + s.y.value
  sumA = sumA + s.alpha.value
end
print(string.format("turns %d", turns))
print(string.format("sum %f %f %f", sumX, sumY, sumA))
