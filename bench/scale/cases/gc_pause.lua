-- A live heap of N objects, then 1000 frames that each leave 1000 two-object cycles behind.
local Node = {}
Node.__index = Node
function Node.new(id) return setmetatable({id = id, next = nil}, Node) end

local function rss()
  local f = io.open("/proc/self/statm")
  local _, resident = f:read("n", "n")
  f:close()
  return resident * 4
end

local n = tonumber(arg[1])
local keep, worst, total, garbage = {}, 0, 0, 0
for i = 0, n - 1 do keep[i + 1] = Node.new(i) end
local base = rss()
for f = 0, 999 do
  local t = os.clock()
  for i = 0, 999 do
    local a, b = Node.new(i), Node.new(f)
    a.next = b
    b.next = a
  end
  t = math.floor((os.clock() - t) * 1e6 + 0.5)
  total = total + t
  if t > worst then worst = t end
  local r = rss() - base
  if r > garbage then garbage = r end
end
print(string.format("kept %d", #keep))
print(string.format("measured worst_us %d total_us %d garbage_kb %d", worst, total, garbage))
