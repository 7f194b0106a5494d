# Dicts and sets of many str and tuple keys: equal keys made in different
# ways (literals, joins, slices, splits, decoding, formatting) hash alike
# and find each other; distinct keys stay apart.

words = ["k%d" % i for i in range(3000)] + ["é%dx" % i for i in range(300)] + ["", "a", "ab" * 200]
d = {}
for i, w in enumerate(words):
    d[w] = i
made = [
    ("joined", lambda w: "".join(list(w))),
    ("sliced", lambda w: (w + "!")[:-1]),
    ("split", lambda w: ("| " + w + " |").split(" ")[1]),
    ("decoded", lambda w: w.encode().decode()),
    ("formatted", lambda w: "%s" % w),
    # Short literals are interned (one in seven, to spare the heap).
    ("literal", lambda w: eval(repr(w)) if hash(w) % 7 == 0 else w),
]
for name, f in made:
    keys = [f(w) for w in words]
    print(name, all(d[k] == i for i, k in enumerate(keys)),
          all(hash(k) == hash(w) for k, w in zip(keys, words)), len(set(keys)))
print(len(d), "zz" in d, "k3000" in d, d.get("k2999"), d.get("é299x"))

# Tuple keys: order counts, nested tuples, mixed kinds.
t = {}
for a in range(60):
    for b in ("x", "y", "z"):
        t[(a, b)] = a
        t[(b, a)] = -a
        t[((a, b), (b,))] = b
print(len(t), t[(5, "y")], t[("y", 5)], t[((7, "z"), ("z",))], (("z",), (7, "z")) in t)
print(hash((1, 2)) == hash((1, 2)), hash((1, "a", (2.5, None))) == hash((1, "a", (2.5, None))))
s = set()
for i in range(2000):
    s.add(("p%d" % (i % 50), i // 50))
print(len(s), ("p3", 7) in s, ("p3", 40) in s, (7, "p3") in s)
