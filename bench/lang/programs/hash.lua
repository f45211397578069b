-- A table used as a hash of 1000 string keys, each updated about n / 1000 times.
local n = tonumber(arg[1])
local m, sum = 1000, 0
local h = {}
for i = 0, m - 1 do h["key" .. i] = 0 end
for i = 0, n - 1 do
  local key = "key" .. ((i * 7) % m)
  h[key] = h[key] + i % 13
end
for i = 0, m - 1 do sum = (sum + h["key" .. i] * (i + 1)) % 1000003 end
print(string.format("sum %d key999 %d", sum, h["key999"]))
