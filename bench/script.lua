local parts = {}
for i = 0, 99999 do
    parts[#parts + 1] = string.format(
        "v%d = %d %% 7 + 1\nif v%d > 3 then total = total + v%d else total = total + 1 end\n", i, i, i, i)
end
total = 0
assert(load(table.concat(parts)))()
print(total)
