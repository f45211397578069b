-- 100 strings of 16 bytes, built apart, compared pairwise N times in all.
local n = tonumber(arg[1])
local a, b, same = {}, {}, 0
for i = 0, 99 do
  a[i + 1] = "abcdefghijkl" .. (1000 + i % 10)
  b[i + 1] = "abcdefghijkl" .. (1000 + i % 10)
end
for i = 0, n // 100 - 1 do
  for j = 0, 99 do
    if a[j + 1] == b[(j + i) % 100 + 1] then same = same + 1 end
  end
end
print(string.format("same %d", same))
