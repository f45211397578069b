-- N values put in at the front of a table, then taken from the front again.
local n = tonumber(arg[1])
local q, sum = {}, 0
for i = 0, n - 1 do table.insert(q, 1, i) end
for i = 0, n - 1 do
  sum = (sum + q[1] * (i % 7)) % 1000003
  table.remove(q, 1)
end
print(string.format("sum %d left %d", sum, #q))
