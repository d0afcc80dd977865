import re
import sys
pair = re.compile(r"([a-z]+)=([0-9]+)")
hits = total = 0
with open(sys.argv[1]) as f:
    for line in f:
        m = pair.search(line)
        if m:
            hits += 1
            total += int(m.group(2))
print(hits, total)
