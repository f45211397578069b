seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

-- A class whose methods its instances and subclasses find through __index.
function class(parent)
  local c = {}
  c.__index = c
  if parent then setmetatable(c, parent) end
  return c
end

-- One object per state, shared by every agent in it; an agent keeps its own timer.
State = class()

function State.new(cls)
  return setmetatable({entered = 0}, cls)
end

function State:enter(a)
  a.timer = 0
  self.entered = self.entered + 1
end

function State:update(a)
  return self
end

Idle = class(State)

function Idle:update(a)
  a.timer = a.timer + 1
  if a.energy < 100 then a.energy = a.energy + 1 end
  if a:near(120.0) then return chase end
  if a.timer > 20 then return wander end
  return self
end

Wander = class(State)

function Wander:update(a)
  a.timer = a.timer + 1
  a.x = a.x + a.dir * 1.5
  if a.x < 0.0 or a.x > 1000.0 then a.dir = -a.dir end
  a.energy = a.energy - 1
  if a:near(120.0) then return chase end
  if a.energy < 20 or a.timer > 60 then return idle end
  return self
end

-- The states that face the player raise the agent's alert count on the way in.
Hostile = class(State)

function Hostile:enter(a)
  State.enter(self, a)
  a.alerts = a.alerts + 1
end

Chase = class(Hostile)

function Chase:update(a)
  a.timer = a.timer + 1
  a.energy = a.energy - 1
  if a.x < player.x then a.x = a.x + 5.0
  else a.x = a.x - 5.0 end
  if a.hp < 30 then return flee end
  if a.energy <= 0 then return idle end
  if a:near(10.0) then return attack end
  if not a:near(200.0) then return wander end
  return self
end

Attack = class(Hostile)

function Attack:update(a)
  a.timer = a.timer + 1
  if a.x < player.x then a.x = a.x + 4.0
  else a.x = a.x - 4.0 end
  a.hp = a.hp - 3
  if a.timer % 6 == 0 then a.strikes = a.strikes + 1 end
  if a.hp < 30 then return flee end
  if not a:near(30.0) then return chase end
  return self
end

Flee = class(State)

function Flee:update(a)
  a.timer = a.timer + 1
  if a.x < player.x then a.x = a.x - 3.0
  else a.x = a.x + 3.0 end
  a.hp = a.hp + 1
  if a.hp > 80 then return idle end
  return self
end

Player = class()

function Player.new()
  return setmetatable({x = 500.0, v = 4.0}, Player)
end

function Player:move()
  self.x = self.x + self.v
  if self.x < 0.0 or self.x > 1000.0 then self.v = -self.v end
end

Agent = class()

function Agent.new(x, energy)
  local a = setmetatable({x = x, dir = 1, hp = 100, energy = energy, timer = 0, alerts = 0,
                          strikes = 0, state = idle}, Agent)
  idle:enter(a)
  return a
end

function Agent:near(r)
  local dx = self.x - player.x
  return dx < r and dx > -r
end

function Agent:tick()
  local next = self.state:update(self)
  if next ~= self.state then
    self.state = next
    next:enter(self)
  end
end

-- 2000 agents idling, wandering, chasing, attacking and fleeing a player who paces the field.
local frames = tonumber(arg[1])
local count, alerts, strikes, hp, sumX = 2000, 0, 0, 0, 0.0
local agents = {}
player = Player.new()
idle = State.new(Idle)
wander = State.new(Wander)
chase = State.new(Chase)
attack = State.new(Attack)
flee = State.new(Flee)
for i = 1, count do
  agents[i] = Agent.new(nextRandom(1000) + 0.5, 50 + nextRandom(50))
end
for f = 0, frames - 1 do
  player:move()
  for i = 1, count do
    agents[i]:tick()
  end
end
for i = 1, count do
  alerts = alerts + agents[i].alerts
  strikes = strikes + agents[i].strikes
  hp = hp + agents[i].hp
  sumX = sumX + agents[i].x
end
print(string.format("entered %d %d %d %d %d", idle.entered, wander.entered, chase.entered,
                    attack.entered, flee.entered))
print(string.format("alerts %d strikes %d hp %d x %f", alerts, strikes, hp, sumX))
