local i, acc, hits = 0, 0, 0
while i < 2000000 do
    acc = (acc * 31 + i // 7 - (i % 13) * 2 + ((i << 1) & 255)) % 1000003
    if (acc % 3 == 0 and i > 10) or acc < 100 then hits = hits + 1 end
    i = i + 1
end
print(acc .. " " .. hits)
