local name = "/tmp/qel_lines_bench.txt"
local f = assert(io.open(name, "w"))
for i = 1, 300000 do f:write("line ", i, " of the file, with some text after it\n") end
f:close()
local total = 0
f = assert(io.open(name))
for line in f:lines() do total = total + #line end
f:close()
f = assert(io.open(name))
local data = f:read("a")
f:close()
print(total .. " " .. #data)
