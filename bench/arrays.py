pairs = []
for i in range(300000):
    pairs += ["key%d" % i, i % 100]
a = dict(zip(pairs[0::2], pairs[1::2]))
for round in range(1, 5):
    for i in range(300000):
        a["key%d" % i] += round
total = missing = 0
for i in range(600000):
    key = "key%d" % i
    if key in a:
        total += a[key]
    else:
        missing += 1
print(len(a), total, missing)
