-- An error raised and caught at every level on the way down, each one recording the whole
-- stack as the Ferite side's err.backtrace does: every frame's name, place and locals.
local function backtrace(err)
  local frames = {}
  local level = 2
  while true do
    local info = debug.getinfo(level, "nSl")
    if not info then break end
    local vars = {}
    local i = 1
    while true do
      local name, value = debug.getlocal(level, i)
      if not name then break end
      vars[i .. ":" .. name] = value
      i = i + 1
    end
    frames[#frames + 1] = { ["function"] = info.name, file = info.short_src, line = info.currentline, variables = vars }
    level = level + 1
  end
  return { str = err, backtrace = frames }
end

function down(d)
  local caught = 0
  if not xpcall(error, backtrace, "level " .. d) then caught = 1 end
  if d == 0 then return caught end
  return down(d - 1) + caught
end

-- Recursion N deep, 10 times: N errors each time, each costing what a stack N deep costs.
local n = tonumber(arg[1])
local caught = 0
for r = 1, 10 do caught = caught + down(n) end
print(string.format("caught %d", caught))
