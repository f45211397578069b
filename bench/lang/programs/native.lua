-- hostMix is registered by the host program (native_host_lua.c) before the script runs.
local n = tonumber(arg[1])
local acc = 1
for i = 0, n - 1 do acc = hostMix(acc, i) end
print(string.format("acc %d", acc))
