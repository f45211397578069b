-- One iteration: a local double scaled (Lua has no compound assignment, so compound.fe and
-- multiply.fe are both measured against this).
local n = tonumber(arg[1])
local s, drag = 1.0, 0.9999999
for i = 1, n do
  s = s * drag
end
print(string.format("s %f", s))
