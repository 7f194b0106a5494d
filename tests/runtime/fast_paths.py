# Indexing, hashing and sorting paths that take shortcuts for common values
# must give the same results as the general ones.

# List and tuple indexing by small ints, in range and out of it.
a = [10, 20, 30]
t = (1, 2, 3)
print(a[0], a[-1], a[-3], t[2], t[-2])
for bad in (3, -4, 2**30, -2**30 - 1):
    for seq in (a, t):
        try:
            seq[bad]
        except IndexError as e:
            print(type(seq).__name__, bad, "IndexError")
a[-1] = 99
a[0] += 1
print(a)
del a[1]
print(a)
try:
    a[5] = 0
except IndexError:
    print("store out of range")
try:
    del a[5]
except IndexError:
    print("delete out of range")

class Shout(list):
    def __getitem__(self, i):
        return "item %r" % (i,)

s = Shout([1, 2, 3])
print(s[0], s[-1], s[1:2])
s[0] = 5
print(list(s))
print(a[True], t[False])

# Dicts and sets keyed by runs of consecutive integers, far past the first
# table sizes: hits, misses, deletions and re-insertion.
d = {i: i * i for i in range(3000)}
print(len(d), sum(1 for i in range(6000) if i in d), d[2999], d.get(4000, -1))
for i in range(0, 3000, 2):
    del d[i]
print(len(d), 0 in d, 1 in d, sum(d) % 1000003)
for i in range(0, 3000, 4):
    d[i] = -i
print(len(d), d[0], d[4], d.get(2, "gone"))
print(sorted(d)[:6], sorted(d)[-3:])

neg = {-i: i for i in range(500)}
print(len(neg), neg[-499], -500 in neg, sum(neg.values()))

st = set(range(0, 20000, 7))
print(len(st), 700 in st, 701 in st, 19999 in st)
for i in range(0, 20000, 14):
    st.discard(i)
print(len(st), 7 in st, 14 in st, min(st), max(st))
st2 = set()
for i in range(5000):
    st2.add(i * 1000003 % 4096)
print(len(st2))

# Keys equal across types find each other: 1 == 1.0 == True.
m = {1: "int"}
m[1.0] = "float"
m[True] = "bool"
print(m, len(m))
big = 2**40
m2 = {big: "big"}
print(m2.get(float(big)), m2.get(big + 1))

# Sorting mixes of small ints, big ints and floats.
vals = [5, -3, 2**40, 7.5, -2**35, 0, 3, 2**31 - 1, -1, 2.0]
print(sorted(vals))
print(sorted(vals, reverse=True))
print(sorted([3, 1, 2] * 3))
words = ["pear", "fig", "apple", "kiwi", "date"]
words.sort(key=len)
print([len(w) for w in words])
