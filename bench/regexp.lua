local hits, sum = 0, 0
for line in io.lines(arg[1]) do
    local name, value = line:match("([a-z]+)=([0-9]+)")
    if name then
        hits = hits + 1
        sum = sum + tonumber(value)
    end
end
print(hits .. " " .. sum)
