local count, distinct, total = {}, 0, 0
for line in io.lines(arg[1]) do
    for word in line:gmatch("%S+") do
        local n = count[word]
        if n == nil then distinct = distinct + 1; n = 0 end
        count[word] = n + 1
        total = total + 1
    end
end
local top = 0
for _, n in pairs(count) do if n > top then top = n end end
print(total .. " " .. distinct .. " " .. top .. " " .. count["loze"])
