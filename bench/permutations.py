# Permutations with slicing: all orderings built recursively from slices,
# the lexicographic successor computed in place with a reversed slice, and
# the anagrams of a word collected into a set; each permutation is scored
# (fixed points, inversions, cycles).


def perms(seq):
    if len(seq) <= 1:
        return [seq[:]]
    out = []
    for i in range(len(seq)):
        for rest in perms(seq[:i] + seq[i + 1:]):
            out.append([seq[i]] + rest)
    return out


def next_permutation(a):
    i = len(a) - 2
    while i >= 0 and a[i] >= a[i + 1]:
        i -= 1
    if i < 0:
        return False
    j = len(a) - 1
    while a[j] <= a[i]:
        j -= 1
    a[i], a[j] = a[j], a[i]
    a[i + 1:] = a[:i:-1]
    return True


def inversions(p):
    count = 0
    for i in range(len(p)):
        x = p[i]
        for y in p[i + 1:]:
            if y < x:
                count += 1
    return count


def cycles(p):
    seen = [False] * len(p)
    count = 0
    for i in range(len(p)):
        if not seen[i]:
            count += 1
            j = i
            while not seen[j]:
                seen[j] = True
                j = p[j]
    return count


found = []
for rep in range(22):
    all6 = perms(list(range(rep, rep + 6)))
    derangements = sum(1 for p in all6 if all(p[i] != i + rep for i in range(6)))
    inv = sum(inversions(p) for p in all6)
    found.append((len(all6), derangements, inv, all6[rep * 31 % 720][0]))
    all6 = None
print(found[0], found[-1], sum(f[3] for f in found))

for rep in range(10):
    a = list(range(8))
    steps = 0
    cyc = 0
    while True:
        steps += 1
        if steps % (rep + 5) == 0:
            cyc += cycles(a)
        if not next_permutation(a):
            break
    print(steps, cyc, a)

word = "benchmark"
anagrams = set()
letters = list(word)
letters.sort()
count = 0
while count < 8000:
    anagrams.add("".join(letters))
    count += 1
    if not next_permutation(letters):
        break
print(len(anagrams), min(anagrams), max(anagrams))
