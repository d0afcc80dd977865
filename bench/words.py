import sys
count = {}
total = 0
with open(sys.argv[1]) as f:
    for line in f:
        for word in line.split():
            count[word] = count.get(word, 0) + 1
            total += 1
print(total, len(count), max(count.values()), count["loze"])
