local words = {}
for i = 0, 1999999 do words[#words + 1] = "w" .. i end
local a, b, c = 0, 0, 0
for _, w in ipairs(words) do
    local p = w:sub(1, 2)
    if p == "w1" then a = a + 1
    elseif p == "w2" or p == "w3" then b = b + 1
    else c = c + 1 end
end
print(a .. " " .. b .. " " .. c)
