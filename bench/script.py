parts = []
for i in range(100000):
    parts.append("v%d = %d %% 7 + 1\nif v%d > 3:\n    total += v%d\nelse:\n    total += 1\n" % (i, i, i, i))
env = {"total": 0}
exec("".join(parts), env)
print(env["total"])
