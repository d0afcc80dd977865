arr = {}
for n in range(200000):
    arr["key%d" % n] = 3
total, s = 0, ""
for i in range(200000):
    total += arr["key%d" % i]
    s += "x"
print(total, len(s))
