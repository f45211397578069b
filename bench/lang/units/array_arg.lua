last = nil

function keep(payload)
  last = payload
end

-- One iteration: a call handed a four-element array, which the callee stores, as an event's
-- payload is in bench/game's events.
local n = tonumber(arg[1])
local payload = {1, 2, "coin", 4}
for i = 1, n do
  keep(payload)
end
print(string.format("last [ %d, %d, \"%s\", %d ]", last[1], last[2], last[3], last[4]))
