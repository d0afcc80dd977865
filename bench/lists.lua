local items = {}
for i = 0, 199999 do items[#items + 1] = "item" .. i end
local count = 0
for _, item in ipairs(items) do if string.find(item, "7", 1, true) then count = count + 1 end end
print(count .. " " .. #items)
