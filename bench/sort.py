numbers = []
words = []
x = 12345
for i in range(600000):
    x = (x * 1103 + 12345) % 1000003
    numbers.append(x)
    words.append("w%d" % x)
numbers.sort()
words.sort()
count = 0
for word in words:
    if "77" in word:
        count += 1
print(numbers[0], numbers[300000], numbers[-1], words[0], words[100000], count)
