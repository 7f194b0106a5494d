# Dicts and sets: word counting, grouping and lookups by key.
def words(n):
    syll = ["ka", "lo", "mi", "ne", "su", "ta", "ri", "vo"]
    for i in range(n):
        yield syll[i % 8] + syll[(i * 3) % 8] + syll[(i * 5 + i // 8) % 8]

counts = {}
for w in words(400000):
    counts[w] = counts.get(w, 0) + 1
print(len(counts), max(counts.values()), min(counts.values()))

groups = {}
for w, c in counts.items():
    groups.setdefault(w[0], []).append(c)
print(sorted((k, sum(v)) for k, v in groups.items()))

seen = set()
dups = 0
for i in range(400000):
    key = (i * 2654435761) % 16384
    if key in seen:
        dups += 1
    else:
        seen.add(key)
print(len(seen), dups)

table = {i: str(i) for i in range(5000)}
hits = 0
for r in range(160):
    for i in range(0, 10000, 3):
        if i in table:
            hits += len(table[i])
print(hits)
