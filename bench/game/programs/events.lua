seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

-- Listeners by event name, each a closure handed the event's payload.
Bus = {}
Bus.__index = Bus

function Bus.new()
  return setmetatable({listeners = {}, sent = 0}, Bus)
end

function Bus:on(name, listener)
  if not self.listeners[name] then self.listeners[name] = {} end
  local list = self.listeners[name]
  list[#list + 1] = listener
end

function Bus:emit(name, payload)
  local list = self.listeners[name]
  self.sent = self.sent + 1
  for i = 1, #list do
    list[i](payload)
  end
end

-- The last few payloads worth showing, kept in a ring.
Feed = {}
Feed.__index = Feed

function Feed.new(size)
  local self = setmetatable({recent = {}, at = 0, count = 0}, Feed)
  for i = 1, size do self.recent[i] = {} end
  return self
end

function Feed:add(payload)
  self.recent[self.at + 1] = payload
  self.at = (self.at + 1) % #self.recent
  self.count = self.count + 1
end

-- 400 actors fight and pick things up; every hit, pickup, score and death goes through the bus.
local frames = tonumber(arg[1])
local count, shown = 400, 0
local actors = {}
local bus, hud, feed = Bus.new(), {damage = 0, coins = 0, score = 0, deaths = 0}, Feed.new(32)
for i = 1, count do actors[i] = {hp = 100, coins = 0} end
bus:on("damage", function(p)
  hud.damage = hud.damage + p[2]
  if p[2] > 12 then feed:add(p) end
end)
bus:on("damage", function(p)
  local target = actors[p[1] + 1]
  target.hp = target.hp - p[2]
  if target.hp <= 0 then
    target.hp = 100
    bus:emit("death", {p[1], p[3]})
  end
end)
bus:on("pickup", function(p)
  local actor = actors[p[1] + 1]
  actor.coins = actor.coins + p[3]
  hud.coins = hud.coins + p[3]
  feed:add(p)
end)
bus:on("death", function(p)
  hud.deaths = hud.deaths + 1
  bus:emit("score", {p[2], 50})
end)
bus:on("score", function(p)
  hud.score = hud.score + p[2]
end)
for f = 0, frames - 1 do
  for i = 0, count - 1 do
    local kind = nextRandom(10)
    local who = nextRandom(count)
    if kind < 6 then bus:emit("damage", {who, 1 + nextRandom(15), i})
    elseif kind < 9 then bus:emit("pickup", {who, "coin", 1 + nextRandom(3)})
    else bus:emit("score", {i, 5}) end
  end
end
for i = 1, #feed.recent do
  shown = shown + feed.recent[i][1]
end
print(string.format("sent %d damage %d coins %d score %d deaths %d", bus.sent, hud.damage,
                    hud.coins, hud.score, hud.deaths))
print(string.format("feed %d %d first coins %d", feed.count, shown, actors[1].coins))
