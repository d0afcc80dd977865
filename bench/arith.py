i = 0
acc = 0
hits = 0
while i < 2000000:
    acc = (acc * 31 + i // 7 - (i % 13) * 2 + ((i << 1) & 255)) % 1000003
    if (acc % 3 == 0 and i > 10) or acc < 100:
        hits = hits + 1
    i = i + 1
print(acc, hits)
