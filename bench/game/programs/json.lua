seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

-- JSON text of a value: a table with keys but no first element is an object, written with
-- its keys sorted, so the text does not depend on the order the keys were added in.
function encode(v)
  local kind = type(v)
  if kind == "string" then return '"' .. v .. '"' end
  if kind == "boolean" then
    if v then return "true" end
    return "false"
  end
  if kind == "number" then return tostring(v) end
  local parts = {}
  if v[1] == nil and next(v) ~= nil then
    local keys = {}
    for key in pairs(v) do keys[#keys + 1] = key end
    table.sort(keys)
    for i = 1, #keys do
      parts[i] = '"' .. keys[i] .. '":' .. encode(v[keys[i]])
    end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  for i = 1, #v do
    parts[i] = encode(v[i])
  end
  return "[" .. table.concat(parts, ",") .. "]"
end

-- Reads back what encode writes: objects, lists, strings without escapes, integers, booleans.
Parser = {}
Parser.__index = Parser

function Parser.new(src)
  return setmetatable({src = src, pos = 1}, Parser)
end

function Parser:value()
  local c = self.src:sub(self.pos, self.pos)
  if c == "{" then return self:record() end
  if c == "[" then return self:list() end
  if c == '"' then return self:text() end
  if c == "t" then
    self.pos = self.pos + 4
    return true
  end
  if c == "f" then
    self.pos = self.pos + 5
    return false
  end
  return self:whole()
end

function Parser:record()
  local result = {}
  self.pos = self.pos + 1
  if self.src:sub(self.pos, self.pos) == "}" then
    self.pos = self.pos + 1
    return result
  end
  while true do
    local key = self:text()
    self.pos = self.pos + 1
    result[key] = self:value()
    if self.src:sub(self.pos, self.pos) == "}" then break end
    self.pos = self.pos + 1
  end
  self.pos = self.pos + 1
  return result
end

function Parser:list()
  local result = {}
  self.pos = self.pos + 1
  if self.src:sub(self.pos, self.pos) == "]" then
    self.pos = self.pos + 1
    return result
  end
  while true do
    result[#result + 1] = self:value()
    if self.src:sub(self.pos, self.pos) == "]" then break end
    self.pos = self.pos + 1
  end
  self.pos = self.pos + 1
  return result
end

function Parser:text()
  local start = self.pos + 1
  self.pos = self.pos + 1
  while self.src:sub(self.pos, self.pos) ~= '"' do self.pos = self.pos + 1 end
  self.pos = self.pos + 1
  return self.src:sub(start, self.pos - 2)
end

function Parser:whole()
  local n, sign = 0, 1
  local c = self.src:sub(self.pos, self.pos)
  if c == "-" then
    sign = -1
    self.pos = self.pos + 1
    c = self.src:sub(self.pos, self.pos)
  end
  while c ~= "," and c ~= "]" and c ~= "}" do
    n = n * 10 + string.byte(c) - 48
    self.pos = self.pos + 1
    c = self.src:sub(self.pos, self.pos)
  end
  return sign * n
end

-- A save of 60 players, written out, read back and written again every round, while the
-- game changes a few of its numbers between rounds.
local rounds = tonumber(arg[1])
local total, hp = 0, 0
local names = {"sword", "shield", "bow", "potion", "scroll", "torch", "rope", "gem"}
local doc = {players = {}}
local first
for i = 0, 59 do
  local player = {}
  player["name"] = "player" .. i
  player["hp"] = 50 + nextRandom(50)
  player["pos"] = {nextRandom(2000) - 1000, nextRandom(2000) - 1000}
  local str = 1 + nextRandom(18)
  local dex = 1 + nextRandom(18)
  player["stats"] = {str = str, dex = dex, int = 1 + nextRandom(18)}
  player["items"] = {}
  for k = 1, 5 do player["items"][k] = names[nextRandom(8) + 1] end
  player["alive"] = true
  player["guild"] = false
  doc["players"][i + 1] = player
end
doc["level"] = "forest"
doc["tick"] = 0
for r = 0, rounds - 1 do
  doc["tick"] = r
  for k = 1, 5 do
    local i = nextRandom(60) + 1
    doc["players"][i]["hp"] = nextRandom(100)
    doc["players"][i]["pos"][1] = doc["players"][i]["pos"][1] + nextRandom(21) - 10
  end
  first = encode(doc)
  local back = Parser.new(first):value()
  local second = encode(back)
  if first ~= second then print(string.format("round %d differs", r)) end
  total = total + #second
  hp = hp + back["players"][r % 60 + 1]["hp"]
end
print(string.format("chars %d hp %d", total, hp))
print(string.format("%d %s", #first, first:sub(1, 61)))
