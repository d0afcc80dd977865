local pairs_ = {}
for i = 0, 299999 do pairs_[#pairs_ + 1] = "key" .. i; pairs_[#pairs_ + 1] = i % 100 end
local a, size = {}, 0
for k = 1, #pairs_, 2 do
    if a[pairs_[k]] == nil then size = size + 1 end
    a[pairs_[k]] = pairs_[k + 1]
end
for round = 1, 4 do
    for i = 0, 299999 do local key = "key" .. i; a[key] = a[key] + round end
end
local sum, missing = 0, 0
for i = 0, 599999 do
    local v = a["key" .. i]
    if v ~= nil then sum = sum + v else missing = missing + 1 end
end
print(size .. " " .. sum .. " " .. missing)
