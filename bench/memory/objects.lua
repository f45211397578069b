-- n plain objects with four number fields each, held in an array.
local n = tonumber(arg[1])
local points = {}
for i = 1, n do
  points[i] = {x = (i - 1) * 0.5, y = (i - 1) * 0.25, vx = 1.5, vy = -1.5}
end
print(string.format("objects %d", #points))
