local arr = {}
for n = 0, 199999 do arr["key" .. n] = 3 end
local sum, parts = 0, {}
for i = 0, 199999 do sum = sum + arr["key" .. i]; parts[#parts + 1] = "x" end
print(sum .. " " .. #table.concat(parts))
