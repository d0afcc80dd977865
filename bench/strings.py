parts = []
sevens = 0
for i in range(1000000):
    word = "item%d" % i
    upper = word.upper()
    parts.append(upper[0:3] + word[len(word) - 1] + ",")
    if word.find("7") >= 0:
        sevens += 1
out = "".join(parts)
print(len(out), sevens, out[0:24])
