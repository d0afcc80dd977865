name = "/tmp/qel_lines_bench.txt"
with open(name, "w") as f:
    for i in range(1, 300001):
        f.write("line %d of the file, with some text after it\n" % i)
total = 0
with open(name) as f:
    for line in f:
        total += len(line.rstrip("\n"))
with open(name) as f:
    data = f.read()
print(total, len(data))
