import sys
big = "abcdefghijk " * 4194304
value = big if sys.argv[1] == "large" else big[0:120]
def size(v):
    return len(v)
total = 0
seen = []
for i in range(8):
    total += len(value)
    seen.append(value[i + 3])
    seen.append(value[i:i + 3])
    seen.append(value.split(" ", 3)[2])
    total += size(value)
print(total, "".join(seen))
