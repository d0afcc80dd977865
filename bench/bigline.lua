local name = "/tmp/qel_bigline_bench.txt"
local chunk = string.rep("0123456789", 100)
local f = assert(io.open(name, "w"))
for _ = 1, 100000 do f:write(chunk) end
f:write("\n")
f:close()
f = assert(io.open(name))
local line = f:read("l")
f:close()
f = assert(io.open(name))
local data = f:read("a")
f:close()
print(#line .. " " .. #data)
