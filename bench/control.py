words = ["w%d" % i for i in range(2000000)]
a = b = c = 0
for w in words:
    if w.startswith("w1"):
        a += 1
    elif w.startswith("w2") or w.startswith("w3"):
        b += 1
    else:
        c += 1
print(a, b, c)
