function makeAdder(k)
  return function(x) return x + k end
end

-- Eight adders, each capturing its own k, and a counter sharing the main body's locals.
local n = tonumber(arg[1])
local calls, total = 0, 0
local adders = {}
for i = 0, 7 do adders[i + 1] = makeAdder(i * 3) end
local counter = function(v)
  calls = calls + 1
  total = (total + v) % 1000003
end
for i = 0, n - 1 do
  local f = adders[i % 8 + 1]
  counter(f(i))
end
print(string.format("calls %d total %d", calls, total))
