local numbers, words = {}, {}
local x = 12345
for i = 1, 600000 do
    x = (x * 1103 + 12345) % 1000003
    numbers[i] = x
    words[i] = "w" .. x
end
table.sort(numbers)
table.sort(words)
local count = 0
for _, word in ipairs(words) do
    if word:find("77", 1, true) then count = count + 1 end
end
print(numbers[1] .. " " .. numbers[300001] .. " " .. numbers[#numbers] .. " " ..
      words[1] .. " " .. words[100001] .. " " .. count)
