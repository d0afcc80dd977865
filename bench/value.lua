local big = string.rep("abcdefghijk ", 4194304)
local value = arg[1] == "large" and big or big:sub(1, 120)
local function size(v) return #v end
local sum, seen = 0, {}
for i = 0, 7 do
    sum = sum + #value
    seen[#seen + 1] = value:sub(i + 4, i + 4)
    seen[#seen + 1] = value:sub(i + 1, i + 3)
    seen[#seen + 1] = value:match("^%S+ %S+ (%S+)")
    sum = sum + size(value)
end
print(sum .. " " .. table.concat(seen))
