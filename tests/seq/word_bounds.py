# Integers at the ends of the 32-bit machine word and of the small-int range
# reach every place that takes a machine integer: slices, indexes, ranges,
# search bounds, counts, list positions.
EDGES = [-2**31, -2**31 + 1, -2**30 - 1, -2**30, -2**30 + 1, -1, 0, 1, 2**30 - 1, 2**30, 2**31 - 2, 2**31 - 1]


def show(label, f):
    try:
        r = f()
    except Exception as e:
        r = type(e).__name__
    print(label, r)


L = [10, 20, 30]
for v in EDGES:
    print("--", v)
    show("slice", lambda: (L[v:], L[:v], L[v::-1], L[:v:-1], "abc"[v:], b"abc"[:v], tuple(L)[v:v]))
    show("step", lambda: (L[::v], L[1::v], L[:1:v], L[v::v]) if v else None)
    show("indices", lambda: (slice(v, v, v).indices(5) if v else None, slice(v, None).indices(2**31 - 1)))
    show("index", lambda: (L[v], "abc"[v]))
    show("range", lambda: (len(range(v)), len(range(v, 0)), len(range(0, v, 2**30)), len(range(v, -v - 1, -1))))
    show("range items", lambda: (list(range(v, v + 3)), range(v, v + 5)[1::2]) if v < 2**31 - 5 else list(range(v, v - 3, -1)))
    show("range step", lambda: (list(range(0, v, v)), list(range(v // 2, v, v)), list(range(v, 0, v))) if v else None)
    show("range in", lambda: (v in range(-2**31, 2**31 - 1), v in (range(v, v + 1) if v < 0 else range(v, v - 1, -1)), v in range(0, -2**31, -2**30)))
    show("range index", lambda: (range(-2**31, 2**31 - 1)[v] if v != 2**31 - 1 else None, range(0, 10)[v:]))
    show("find", lambda: ("abc".find("b", v), "abc".find("b", 0, v), b"abc".rfind(b"b", v), "abc".count("b", v)))
    show("prefix", lambda: ("abc".startswith("a", v), "abc".endswith("c", 0, v), "abc".index("c", v)))
    show("insert", lambda: (lambda l: (l.insert(v, 9), l)[1])([1, 2]))
    show("pop", lambda: [1, 2].pop(v))
    show("list index", lambda: [1, 2, 3].index(3, v))
    show("repeat", lambda: ("ab" * v, [0] * v, (1,) * v, b"x" * v) if v <= 1 else None)
    show("enumerate", lambda: list(enumerate("ab", v)))
    show("bytes", lambda: (v.to_bytes(4, "little", signed=True), v.to_bytes(8, "big", signed=True)))
    show("text", lambda: (str(v), "%d" % v, "{:x}".format(v), hex(v), int(str(v)), int(hex(v), 16)))
    show("ops", lambda: (v + 1, v - 1, v * 2, v // 3, v % 7, -v, abs(v), ~v, v >> 1, v << 1, v * v, divmod(v, -5)))
