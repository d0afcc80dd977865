items = []
i = 0
while i < 200000:
    items.append("item%d" % i)
    i += 1
count = 0
for item in items:
    if "7" in item:
        count += 1
print(count, len(items))
