-- N closures made and kept, each capturing its own k, then each called once.
function makeAdder(k)
  return function(x) return x + k end
end

local n = tonumber(arg[1])
local keep, sum = {}, 0
for i = 0, n - 1 do keep[i + 1] = makeAdder(i) end
for i = 1, n do sum = (sum + keep[i](1)) % 1000003 end
print(string.format("sum %d", sum))
