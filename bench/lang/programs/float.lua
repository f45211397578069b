-- Mandelbrot set on an n x n grid, at most 50 iterations a point.
local n = tonumber(arg[1])
local count, total = 0, 0.0
for y = 0, n - 1 do
  local ci = 2.0 * y / n - 1.0
  for x = 0, n - 1 do
    local cr = 2.5 * x / n - 2.0
    local zr, zi = 0.0, 0.0
    local k = 0
    while k < 50 and zr * zr + zi * zi < 4.0 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      k = k + 1
    end
    count = count + k
    total = total + zr * zr + zi * zi
  end
end
print(string.format("iterations %d", count))
print(string.format("total %f", total))
