name = "/tmp/qel_bigline_bench.txt"
chunk = "0123456789" * 100
with open(name, "w") as f:
    for _ in range(100000):
        f.write(chunk)
    f.write("\n")
with open(name) as f:
    line = f.readline().rstrip("\n")
with open(name) as f:
    data = f.read()
print(len(line), len(data))
