-- One iteration: the inner loop of float.lua at a point inside the set, where it never escapes.
local n = tonumber(arg[1])
local k = 0
local cr, ci, zr, zi = -0.5, 0.25, 0.0, 0.0
while k < n and zr * zr + zi * zi < 4.0 do
  local t = zr * zr - zi * zi + cr
  zi = 2.0 * zr * zi + ci
  zr = t
  k = k + 1
end
print(string.format("k %d zr %.6f", k, zr))
