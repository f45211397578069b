-- One iteration: == of two 16-byte strings with the same bytes, built apart.
local n = tonumber(arg[1])
local same = 0
local a, b = "", ""
for i = 1, 16 do
  a = a .. "k"
  b = b .. "k"
end
for i = 1, n do
  if a == b then same = same + 1 end
end
print(string.format("same %d", same))
