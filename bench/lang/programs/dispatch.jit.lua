-- Classes as metatables, each subclass falling back on its parent.
function class(parent)
  local c = setmetatable({}, {__index = parent})
  c.__index = c
  return c
end

Shape = class(nil)
function Shape.new(cls, a, b) return setmetatable({a = a, b = b}, cls) end
function Shape:area() return 0 end
Rect = class(Shape)
function Rect:area() return self.a * self.b end
Tri = class(Shape)
function Tri:area() return math.floor(self.a * self.b / 2) end
Square = class(Rect)
function Square:area() return self.a * self.a end

-- 100 shapes of four classes, each asked for its area n times.
local n = tonumber(arg[1])
local sum = 0
local shapes = {}
local kinds = {Rect, Tri, Square, Shape}
for i = 0, 99 do
  shapes[i + 1] = Shape.new(kinds[i % 4 + 1], i % 9 + 1, i % 5 + 2)
end
for r = 0, n - 1 do
  for i = 1, 100 do
    sum = (sum + shapes[i]:area()) % 1000003
  end
end
print(string.format("sum %d", sum))
