Particle = {}
Particle.__index = Particle

function Particle.new()
  return setmetatable({x = 1.0, k = 0}, Particle)
end

-- One iteration: a particle taken from an array into a local, then a field scaled and a
-- counter raised through it, as in bench/game's particles.
local n = tonumber(arg[1])
local drag = 0.999
local ps = {}
for i = 1, 100 do ps[i] = Particle.new() end
for r = 1, n do
  for i = 1, 100 do
    local p = ps[i]
    p.x = p.x * drag
    p.k = p.k + 1
  end
end
print(string.format("x %f k %d", ps[1].x, ps[100].k))
