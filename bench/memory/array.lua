-- An array of n number elements, appended one by one as a game fills a buffer.
local n = tonumber(arg[1])
local a = {}
for i = 1, n do a[i] = (i - 1) * 0.5 end
print(string.format("elements %d", #a))
