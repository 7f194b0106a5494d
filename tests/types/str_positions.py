# Code-point positions in str values: indexing, slicing, searching with
# start and end, iteration and len, on interned (short) and heap (long)
# texts, ASCII and not, read in sequence, backwards and at random, and with
# several texts read in turn.

TEXTS = [
    "",
    "a",
    "é",
    "hello",
    "héllo wörld",
    "€uro ≈ 1.1 $",
    "🐍 py 🐍",
    "a\u0800b\U0001F600c\u00e9d",
    "x" * 300,
    ("temp=21.5°C hum=40% ±2 " * 20).strip(),
    "".join(chr(c) for c in range(32, 127)),
    "".join(chr(0x400 + c % 200) + chr(0x4E00 + c) for c in range(150)),
]


def show(label, value):
    print(label, repr(value))


def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


def check_text(s):
    n = len(s)
    chars = list(s)
    print("--", n, repr(s[:12]))
    # Every index, forwards and backwards, and just outside.
    fwd = [attempt(lambda i=i: s[i]) for i in range(-n - 2, n + 2)]
    ok = all(fwd[i + n + 2] == chars[i] for i in range(-n, n))
    show("index", (ok, fwd[:2], fwd[-2:]))
    # In sequence after reading the end, back to front, then jumps.
    seq = [s[i] for i in range(n)]
    back = [s[i] for i in range(n - 1, -1, -1)]
    jumps = [s[(i * 7919) % n] for i in range(2 * n)] if n else []
    show("orders", (seq == chars, back == chars[::-1],
                    jumps == [chars[(i * 7919) % n] for i in range(2 * n)] if n else True))
    # Two texts read in turn.
    other = "ünïcödé"
    mix = [s[i] + other[i % len(other)] for i in range(n)]
    show("turns", mix == [chars[i] + list(other)[i % 7] for i in range(n)])
    # Slices over a grid of bounds.
    bounds = [None, 0, 1, 2, n // 2, n - 1, n, n + 5, -1, -2, -n, -n - 3]
    sl = [s[a:b] for a in bounds for b in bounds]
    ref = ["".join(chars[a:b]) for a in bounds for b in bounds]
    show("slices", (sl == ref, sl[:3]))
    # Searches with start and end, results as code-point indexes.
    # Starts lie within the text (beyond its end the dialect clamps).
    ranges = ((None, None), (min(1, n), None), (min(2, n), -1), (-5, None), (n // 2, n), (n, None), (min(3, n), 1))
    for sub in ("", "l", "o w", "°C", "🐍", "x", "zz", s[n // 3:n // 3 + 2]):
        res = []
        for a, b in ranges:
            res.append((s.find(sub, a, b), s.rfind(sub, a, b), s.count(sub, a, b),
                        s.startswith(sub, a, b), s.endswith(sub, a, b),
                        attempt(lambda: s.index(sub, a, b)), attempt(lambda: s.rindex(sub, a, b))))
        # The same searches on the slice, shifted by its start.
        ref = []
        for a, b in ranges:
            lo, hi = slice(a, b).indices(n)[:2]
            part = s[a:b]
            found = (part.find(sub), part.rfind(sub)) if lo <= hi else (-1, -1)
            ref.append(tuple(-1 if k < 0 else k + lo for k in found))
        show("find %r" % sub, (res if n <= 40 else res[:2], [r[:2] for r in res] == ref))
    show("center", (s.center(n + 4), len(s.center(n + 5))))
    show("iter", "".join(c for c in s) == s and [c for c in s] == chars)


for t in TEXTS:
    check_text(t)

print("-- a str subclass")


class Text(str):
    pass


t = Text("añb€c")
print(t[1], t[-1], t[1:4], t.find("€"), t.find("c", 2), t.index("b", -3), len(t), t.count("", 1))

print("-- index types and errors")
s = "naïve"
for index in (True, False, 2**31 - 1, -2**31 + 1, 1.0, "1", None):
    print(repr(index), attempt(lambda: s[index]), attempt(lambda: s[index:]), attempt(lambda: s.find("v", index)))
print(attempt(lambda: s[1:3:1]), attempt(lambda: s[2:1]), attempt(lambda: s[-1:]), attempt(lambda: s[:-1]))

print("-- long texts around the longest count a str keeps")
# ASCII texts of any length are indexed directly; other texts keep their
# count up to a limit and are counted again beyond it.
for n in (32765, 32766, 32767, 32768, 40000):
    for s in ("a" * (n - 1) + "é", "é" * n, "b" * n):
        print(n, len(s), len(s), s[n - 1], s[-1], s[n // 2], s[n - 2:], s[0], attempt(lambda: s[n]), s.find("é"))
