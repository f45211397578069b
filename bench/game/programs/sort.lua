seed = 12345

-- A multiplicative congruential generator whose products stay below 2^53, so every engine
-- (LuaJIT's numbers are doubles) draws the same numbers.
function nextRandom(m)
  seed = (seed * 16807) % 2147483647
  return seed % m
end

Sprite = {}
Sprite.__index = Sprite

function Sprite.new(id, layer, y, vy)
  return setmetatable({id = id, layer = layer, y = y, vy = vy}, Sprite)
end

-- A stable bottom-up merge sort by the comparator `less`: runs of a width are merged, through
-- a scratch array as long as the list, into runs of twice that width.
function mergeSort(list, less)
  local n, width = #list, 1
  local tmp = {}
  while width < n do
    for lo = 1, n, 2 * width do
      local mid = lo + width
      if mid > n + 1 then mid = n + 1 end
      local hi = mid + width
      if hi > n + 1 then hi = n + 1 end
      local i, j = lo, mid
      for k = lo, hi - 1 do
        if i < mid and (j >= hi or not less(list[j], list[i])) then
          tmp[k] = list[i]
          i = i + 1
        else
          tmp[k] = list[j]
          j = j + 1
        end
      end
      for k = lo, hi - 1 do
        list[k] = tmp[k]
      end
    end
    width = width * 2
  end
end

-- 3000 sprites drawn back to front each frame: by layer, then by their feet's height, then
-- by id so that equal depths keep one order; they drift, so each frame's order differs a little.
local frames = tonumber(arg[1])
local count, half, check = 3000, 1500, 0
local sprites = {}
local byDepth = function(a, b)
  if a.layer ~= b.layer then return a.layer < b.layer end
  if a.y ~= b.y then return a.y < b.y end
  return a.id < b.id
end
for i = 1, count do
  sprites[i] = Sprite.new(i - 1, nextRandom(4), nextRandom(600) + 0.25, (nextRandom(9) - 4) * 0.5)
end
for f = 0, frames - 1 do
  for i = 1, count do
    local p = sprites[i]
    p.y = p.y + p.vy
    if p.y < 0.0 or p.y > 600.0 then p.vy = -p.vy end
  end
  mergeSort(sprites, byDepth)
  check = (check * 31 + sprites[1].id + sprites[half + 1].id * 7 + sprites[count].id) % 1000003
end
print(string.format("check %d", check))
print(string.format("first %d %f last %d", sprites[1].id, sprites[1].y, sprites[count].id))
