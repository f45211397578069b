seed = 12345
FAILURE, SUCCESS, RUNNING = 0, 1, 2
soldiers = {}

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

Node = class()

function Node:tick(a)
  return FAILURE
end

-- Runs its children in order until one does not succeed.
Sequence = class(Node)

function Sequence.new(children)
  return setmetatable({children = children}, Sequence)
end

function Sequence:tick(a)
  for i = 1, #self.children do
    local r = self.children[i]:tick(a)
    if r ~= SUCCESS then return r end
  end
  return SUCCESS
end

-- Runs its children in order until one does not fail.
Selector = class(Sequence)

function Selector.new(children)
  return setmetatable({children = children}, Selector)
end

function Selector:tick(a)
  for i = 1, #self.children do
    local r = self.children[i]:tick(a)
    if r ~= FAILURE then return r end
  end
  return FAILURE
end

Condition = class(Node)

function Condition.new(test)
  return setmetatable({test = test}, Condition)
end

function Condition:tick(a)
  if self.test(a) then return SUCCESS end
  return FAILURE
end

Action = class(Node)

function Action.new(run)
  return setmetatable({run = run}, Action)
end

function Action:tick(a)
  return self.run(a)
end

Soldier = class()

function Soldier.new(id, team)
  local x = nextRandom(1000) + team * 200.0
  local y = nextRandom(1000) * 1.0
  return setmetatable({id = id, team = team, x = x, y = y, hp = 100, ammo = 6, rethink = 0,
                       kills = 0, shots = 0}, Soldier)
end

function Soldier:stepTowards(tx, ty, speed)
  if self.x < tx then self.x = self.x + speed
  else self.x = self.x - speed end
  if self.y < ty then self.y = self.y + speed
  else self.y = self.y - speed end
end

-- How much a soldier wants to shoot at a foe: near ones, hurt ones, armed ones first.
function score(a, b)
  local dx, dy = a.x - b.x, a.y - b.y
  local s = 1000.0 / (1.0 + (dx * dx + dy * dy) * 0.01) + (100 - b.hp) * 0.5
  if b.ammo > 0 then s = s + 10.0 end
  return s
end

-- The best of 24 foes seen from where the soldier stands, or nil.
function bestTarget(a)
  local n, best, choice = #soldiers, -1.0, nil
  for k = 0, 23 do
    local b = soldiers[(a.id * 7 + k * 13) % n + 1]
    if b.team ~= a.team then
      local s = score(a, b)
      if s > best then
        best = s
        choice = b
      end
    end
  end
  return choice
end

-- 400 soldiers in two teams, each run by the same behaviour tree every frame.
local frames = tonumber(arg[1])
local count, kills, shots, hp, sumX = 400, 0, 0, 0, 0.0
local tree = Selector.new({
  Sequence.new({
    Condition.new(function(a) return a.hp < 30 end),
    Action.new(function(a)
      a:stepTowards(a.team * 1200.0, 500.0, 2.0)
      a.hp = a.hp + 2
      return RUNNING
    end)
  }),
  Sequence.new({
    Condition.new(function(a) return a.ammo == 0 end),
    Action.new(function(a)
      a.ammo = 6
      return SUCCESS
    end)
  }),
  Sequence.new({
    Action.new(function(a)
      a.rethink = a.rethink - 1
      if a.rethink <= 0 or a.target == nil then
        a.target = bestTarget(a)
        a.rethink = 10
      end
      if a.target == nil then return FAILURE end
      return SUCCESS
    end),
    Action.new(function(a)
      local t = a.target
      local dx, dy = t.x - a.x, t.y - a.y
      if dx * dx + dy * dy > 2500.0 then
        a:stepTowards(t.x, t.y, 1.5)
        return RUNNING
      end
      a.ammo = a.ammo - 1
      a.shots = a.shots + 1
      t.hp = t.hp - 9
      if t.hp <= 0 then
        a.kills = a.kills + 1
        t.hp = 100
        t.x = nextRandom(1000) + t.team * 200.0
        a.target = nil
      end
      return RUNNING
    end)
  }),
  Action.new(function(a)
    a.x = a.x + 1.0
    return RUNNING
  end)
})
for i = 0, count - 1 do
  soldiers[i + 1] = Soldier.new(i, i % 2)
end
for f = 0, frames - 1 do
  for i = 1, count do
    tree:tick(soldiers[i])
  end
end
for i = 1, count do
  kills = kills + soldiers[i].kills
  shots = shots + soldiers[i].shots
  hp = hp + soldiers[i].hp
  sumX = sumX + soldiers[i].x
end
print(string.format("kills %d shots %d hp %d x %f", kills, shots, hp, sumX))
