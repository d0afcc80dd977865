local parts, sevens = {}, 0
for i = 0, 999999 do
    local word = "item" .. i
    local upper = word:upper()
    parts[#parts + 1] = upper:sub(1, 3) .. word:sub(#word, #word) .. ","
    if word:find("7", 1, true) then sevens = sevens + 1 end
end
local out = table.concat(parts)
print(#out .. " " .. sevens .. " " .. out:sub(1, 24))
