import sys
lines = chars = 0
with open(sys.argv[1]) as f:
    for line in f:
        lines += 1
        chars += len(line.rstrip("\n"))
print(lines, chars)
