-- Sieve of Eratosthenes up to n; the primes found are appended to a second table.
-- The number i lives at index i, as in the Ferite version (Lua has no use for index 0).
local n = tonumber(arg[1])
local flags, primes = {}, {}
local count, sum = 0, 0
for i = 1, n do flags[i] = true end
local i = 2
while i * i <= n do
  if flags[i] then
    for j = i * i, n, i do flags[j] = false end
  end
  i = i + 1
end
for i = 2, n do
  if flags[i] then
    count = count + 1
    primes[count] = i
  end
end
for i = 1, count do sum = (sum + primes[i]) % 1000003 end
print(string.format("primes %d last %d sum %d", count, primes[count], sum))
