-- One string built of N pieces, appended one at a time (to a buffer, Lua's way).
local n = tonumber(arg[1])
local parts = {}
for i = 0, n - 1 do parts[#parts + 1] = "piece" .. (i % 100) .. ";" end
local s = table.concat(parts)
print(string.format("length %d", #s))
