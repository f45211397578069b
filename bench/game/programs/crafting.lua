seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

-- What a recipe makes and takes: `needs` is keyed by item, `names` lists its keys in order.
Recipe = {}
Recipe.__index = Recipe

function Recipe.new(product, count, needs)
  local self = setmetatable({product = product, count = count, names = {}, needs = {}}, Recipe)
  for i = 1, #needs, 2 do
    self.names[#self.names + 1] = needs[i]
    self.needs[needs[i]] = needs[i + 1]
  end
  return self
end

-- A worker's inventory is keyed by item name.
Worker = {}
Worker.__index = Worker

function Worker.new(items)
  local self = setmetatable({inv = {}, made = 0, coins = 0}, Worker)
  for i = 1, #items do self.inv[items[i]] = 0 end
  return self
end

function Worker:canCraft(r)
  for i = 1, #r.names do
    if self.inv[r.names[i]] < r.needs[r.names[i]] then return false end
  end
  return true
end

function Worker:craft(r)
  for i = 1, #r.names do
    self.inv[r.names[i]] = self.inv[r.names[i]] - r.needs[r.names[i]]
  end
  self.inv[r.product] = self.inv[r.product] + r.count
  self.made = self.made + 1
end

-- Gathers one raw material (more wood with an axe), then makes the first thing it can.
function Worker:work(raw, recipes)
  local what = raw[nextRandom(#raw) + 1]
  self.inv[what] = self.inv[what] + 1 + nextRandom(3)
  if what == "wood" and self.inv["axe"] > 0 then self.inv["wood"] = self.inv["wood"] + 2 end
  for i = 1, #recipes do
    if self:canCraft(recipes[i]) then
      self:craft(recipes[i])
      break
    end
  end
  if self.inv["sword"] > 0 then
    self.inv["sword"] = self.inv["sword"] - 1
    self.coins = self.coins + 30
  end
  if self.inv["torch"] > 0 and nextRandom(4) == 0 then self.inv["torch"] = self.inv["torch"] - 1 end
end

-- 300 workers gather and craft; every 16 ticks each with wood to spare hands some to the next.
local ticks = tonumber(arg[1])
local count, given, made, coins = 300, 0, 0, 0
local raw = {"wood", "stone", "iron", "coal", "fibre"}
local items = {"wood", "stone", "iron", "coal", "fibre", "plank", "stick", "rope", "ingot",
               "torch", "axe", "pick", "sword", "bow"}
local recipes, workers = {}, {}
local line = ""
recipes[#recipes + 1] = Recipe.new("sword", 1, {"ingot", 2, "stick", 1, "rope", 1})
recipes[#recipes + 1] = Recipe.new("bow", 1, {"stick", 3, "rope", 3})
recipes[#recipes + 1] = Recipe.new("pick", 1, {"stick", 2, "ingot", 3, "stone", 2})
recipes[#recipes + 1] = Recipe.new("axe", 1, {"plank", 3, "stick", 2, "ingot", 1})
recipes[#recipes + 1] = Recipe.new("torch", 4, {"stick", 1, "coal", 1})
recipes[#recipes + 1] = Recipe.new("ingot", 1, {"iron", 2, "coal", 1})
recipes[#recipes + 1] = Recipe.new("rope", 1, {"fibre", 3})
recipes[#recipes + 1] = Recipe.new("stick", 4, {"plank", 2})
recipes[#recipes + 1] = Recipe.new("plank", 4, {"wood", 1})
for i = 1, count do workers[i] = Worker.new(items) end
for t = 0, ticks - 1 do
  for i = 1, count do workers[i]:work(raw, recipes) end
  if t % 16 == 15 then
    for i = 1, count do
      if workers[i].inv["wood"] > 10 then
        local next = workers[i % count + 1]
        workers[i].inv["wood"] = workers[i].inv["wood"] - 5
        next.inv["wood"] = next.inv["wood"] + 5
        given = given + 1
      end
    end
  end
end
for j = 1, #items do
  local sum = 0
  for i = 1, count do sum = sum + workers[i].inv[items[j]] end
  line = line .. " " .. items[j] .. "=" .. string.format("%d", sum)
end
for i = 1, count do
  made = made + workers[i].made
  coins = coins + workers[i].coins
end
print(string.format("made %d coins %d given %d", made, coins, given))
print("stock" .. line)
