-- Builds n short lines piece by piece and compares each with the first and the previous one.
local n = tonumber(arg[1])
local same, differ, ones = 0, 0, 0
local first, last = "", ""
for i = 0, n - 1 do
  local line = ""
  for j = 0, 9 do
    line = line .. "k" .. ((i + j) % 50) .. ","
  end
  if i == 0 then first = line end
  if line == first then same = same + 1 end
  if line ~= last then differ = differ + 1 end
  if line:sub(2, 2) == "1" then ones = ones + 1 end
  last = line
end
print(string.format("same %d differ %d ones %d", same, differ, ones))
print(last)
