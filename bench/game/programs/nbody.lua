seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

Body = {}
Body.__index = Body

function Body.new(x, y, vx, vy, mass)
  return setmetatable({x = x, y = y, vx = vx, vy = vy, mass = mass}, Body)
end

-- Every pair pulls on each other; the softening keeps close passes finite.
function advance(bodies, dt)
  local n = #bodies
  for i = 1, n do
    local a = bodies[i]
    for j = i + 1, n do
      local b = bodies[j]
      local dx = a.x - b.x
      local dy = a.y - b.y
      local d2 = dx * dx + dy * dy + 0.01
      local mag = dt / (d2 * math.sqrt(d2))
      a.vx = a.vx - dx * b.mass * mag
      a.vy = a.vy - dy * b.mass * mag
      b.vx = b.vx + dx * a.mass * mag
      b.vy = b.vy + dy * a.mass * mag
    end
  end
  for i = 1, n do
    local a = bodies[i]
    a.x = a.x + dt * a.vx
    a.y = a.y + dt * a.vy
  end
end

function energy(bodies)
  local n, e = #bodies, 0.0
  for i = 1, n do
    local a = bodies[i]
    e = e + 0.5 * a.mass * (a.vx * a.vx + a.vy * a.vy)
    for j = i + 1, n do
      local b = bodies[j]
      local dx = a.x - b.x
      local dy = a.y - b.y
      e = e - a.mass * b.mass / math.sqrt(dx * dx + dy * dy + 0.01)
    end
  end
  return e
end

-- A star and 39 planetoids on near-circular orbits, starting on the four half-axes, stepped for the given number of frames.
local steps = tonumber(arg[1])
local side = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}}
local bodies = {}
bodies[1] = Body.new(0.0, 0.0, 0.0, 0.0, 1000.0)
for i = 2, 40 do
  local r = 20.0 + nextRandom(2000) * 0.1
  local speed = math.sqrt(1000.0 / r)
  local d = side[(i - 1) % 4 + 1]
  bodies[i] = Body.new(r * d[1], r * d[2], -speed * d[2], speed * d[1], 0.05 + nextRandom(100) * 0.001)
end
print(string.format("energy %f", energy(bodies)))
for s = 0, steps - 1 do
  advance(bodies, 0.01)
end
print(string.format("energy %f", energy(bodies)))
print(string.format("first %f %f", bodies[2].x, bodies[2].y))
