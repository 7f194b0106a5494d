# Classes derived from the native types list, dict, tuple, int, str and
# Exception: overriding and extending their methods, reaching the native
# ones through super(), and mixing instances with plain native values in
# operators, comparisons, membership and indexing.


class History(list):
    """A list that remembers how many items were ever added."""

    def __init__(self, items=(), limit=5):
        super().__init__(items)
        self.limit = limit
        self.added = len(self)

    def append(self, v):
        self.added += 1
        super().append(v)
        if len(self) > self.limit:
            del self[0]

    def extend(self, vs):
        for v in vs:
            self.append(v)

    def last(self, n=1):
        return self[-n:]

    def __repr__(self):
        return "History(%s, added=%d)" % (list(self), self.added)

    __str__ = __repr__


h = History([1, 2])
h.append(3)
h.extend([4, 5, 6, 7])
print(h, len(h), h.added, h.last(2), h[0], h[-1], h[1:3], 5 in h, 1 in h)
print(isinstance(h, list), isinstance(h, History), type(h).__name__, type(h[1:3]).__name__)
h.sort(reverse=True)
h.insert(0, 100)
h.remove(4)
print(list(h), h.pop(), h.index(6), h.count(7), h.added)
h[0] = -1
del h[1]
print(list(h), sum(h), sorted(h), max(h), list(reversed(h)))
print(h + [9], [9] + h, h * 2, 2 * h, h == list(h), list(h) == h, h != h)
print(History([1, 2]) == History([1, 2]), History([1, 3]) > History([1, 2]), [1] < History([2]))
print(History([1]) + History([2]), type(History([1]) + History([2])).__name__)
h2 = History([0], limit=3)
h2 += [1, 2, 3]  # list's in-place extend, not History.extend
print(h2, len(h2), h2.last(2), type(h2).__name__)
for i, v in enumerate(History("ab")):
    print(i, v, end="; ")
print()
print(bool(History()), bool(History([0])), list(map(str, History([1, 2]))))


class Registry(dict):
    """Case-insensitive keys; missing keys give a default."""

    def __init__(self, default=None, **kw):
        super().__init__()
        self.default = default
        for k, v in kw.items():
            self[k] = v

    def __setitem__(self, key, value):
        super().__setitem__(key.lower(), value)

    def __getitem__(self, key):
        try:
            return super().__getitem__(key.lower())
        except KeyError:
            return self.default

    def __delitem__(self, key):
        super().__delitem__(key.lower())

    def __contains__(self, key):
        return super().__contains__(key.lower())

    def has(self, key):
        return key in self

    def update(self, other):
        for k, v in other.items():
            self[k] = v


r = Registry(default="?", Alpha=1, BETA=2)
r["Gamma"] = 3
print(sorted(r.items()), len(r), r["ALPHA"], r["beta"], r["delta"], r.default)
print(r.has("GAMMA"), "gamma" in r, "Gamma" in r, "zeta" in r, r.get("gamma"), r.get("Gamma", "no"))
print(super(Registry, r).__contains__("gamma"), super(Registry, r).__contains__("Gamma"), {"a": 1}.__contains__("a"))
del r["ALPHA"]
r.update({"Delta": 4, "EPSILON": 5})
print(sorted(r.keys()), sorted(r.values()), isinstance(r, dict), r.pop("delta"), len(r))
try:
    del r["nothing"]
except KeyError:
    print("KeyError on delete")
r.clear()
print(len(r), r["x"], dict(Registry(A=1)), Registry(A=1) == {"a": 1})


class Counter(dict):
    def add(self, key, n=1):
        self[key] = self.get(key, 0) + n
        return self

    def most(self):
        return max(self.items(), key=lambda kv: (kv[1], kv[0]))


c = Counter()
for w in "the cat and the hat and the bat".split():
    c.add(w)
print(sorted(c.items()), c.most(), len(c), c.setdefault("new", 0), "new" in c)


class Point(tuple):
    def first(self):
        return self[0]

    def norm1(self):
        return sum(abs(v) for v in self)

    def __add__(self, o):
        return Point(a + b for a, b in zip(self, o))


p = Point((3, -4))
q = Point([1, 1])
print(p, p.first(), p.norm1(), p + q, type(p + q).__name__, len(p), p[1], p[1:], tuple(reversed(p)), -4 in p)
print(p == (3, -4), (3, -4) == p, hash(p) == hash((3, -4)), {p: "pt"}[(3, -4)], sorted([p, q]))
x, y = p
print(x, y, list(p), tuple(p), p.count(3), p.index(-4), (1,) + q)


class Money(int):
    def cents(self):
        return int(self) * 100

    def __repr__(self):
        return "Money(%d)" % int(self)

    __str__ = __repr__

    def __add__(self, o):
        return Money(int(self) + int(o))

    __radd__ = __add__


m = Money(5)
print(m, repr(m), m.cents(), m + 3, 3 + m, m + m, sum([Money(1), Money(2)]), repr(sum([Money(1), Money(2)])))
print(m * 2, type(m * 2).__name__, m - 1, 10 - m, m // 2, m % 3, -m, abs(Money(-3)), m ** 2, m << 1)
print(m == 5, 5 == m, m < 6, 6 > m, 4 < m, m > Money(4), Money(2) == Money(2), Money(2) != Money(3))
print(hash(m) == hash(5), {5: "five"}[m], {m: "m"}[5], [10, 20, 30, 40, 50, 60][m], "abcdefg"[Money(1)])
print(isinstance(m, int), int(m), float(m), str(m), "%d" % m, m.bit_length(), Money(2 ** 40).bit_length())
print(Money(258).to_bytes(2, "big"), Money(258).to_bytes(2, "little"), list(range(Money(3))), divmod(Money(7), Money(2)))
print(sorted([Money(3), 1, Money(2), 0]), max(Money(1), 2), min(3, Money(2)), bool(Money(0)), bool(m))


class Even(int):
    def __init__(self, v):
        if v % 2:
            raise ValueError("odd value %d" % v)


print(Even(4) + 1, Even(10) // Even(2))
try:
    Even(3)
except ValueError as e:
    print(e)


class Tag(str):
    def wrap(self, text):
        return "<%s>%s</%s>" % (self, text, self)

    def upper(self):
        return "UP:" + super().upper()

    def __len__(self):
        # the length of the markup wrap() adds
        return 2 * len(str(self)) + 5


t = Tag("b")
print(t, t.wrap("bold"), t.upper(), len(t), t + "r", "a" + t, t + Tag("i"), t * 3, t == "b", "b" == t)
print(isinstance(t, str), t in "abc", "b" in t, t in ["b"], t in {"b"}, str(t), repr(t), t.startswith("b"))
print(sorted([Tag("b"), "a", Tag("c")]), "a" < Tag("b"), Tag("b") < "c", t.split(","), ",".join([t, t]))
print("%s!" % t, "{}?".format(t), t.replace("b", "x"), t[0], t.strip(), hash(t) == hash("b"))


class Path(str):
    sep = "/"

    def __truediv__(self, other):
        return Path(self.rstrip(self.sep) + self.sep + other.lstrip(self.sep))

    def parts(self):
        return [p for p in self.split(self.sep) if p]

    @property
    def name(self):
        return self.parts()[-1] if self.parts() else ""


root = Path("/lib/")
path = root / "drivers" / "/bus.py"
print(path, path.parts(), path.name, type(path).__name__, path.endswith(".py"), path.count("/"))


class Fault(Exception):
    def __init__(self, where, code=0):
        super().__init__(where, code)
        self.where = where
        self.code = code

    def __str__(self):
        return "fault at %s (code %d)" % (self.where, self.code)


class HardFault(Fault):
    def __init__(self, where):
        super().__init__(where, 99)


for exc in (Fault("pin 3"), HardFault("bus"), Fault("x", 1)):
    try:
        raise exc
    except Fault as e:
        print(str(e), e.args, e.where, isinstance(e, Exception), type(e).__name__)


class Quiet(ValueError):
    pass


try:
    int("nope")
except ValueError as e:
    print("native ValueError", type(e).__name__)
try:
    raise Quiet("shh", 1)
except ValueError as e:
    print(type(e).__name__, e.args, str(e))
print(str(Quiet("one")), str(Quiet()), Quiet("a").args, issubclass(Quiet, ValueError), issubclass(Quiet, LookupError))


class Node(list):
    """Items that are themselves list instances keep their own equality."""

    def __init__(self, name, items=()):
        super().__init__(items)
        self.name = name

    def __eq__(self, o):
        return isinstance(o, Node) and self.name == o.name

    __hash__ = None


na, nb = Node("a", [1]), Node("b", [1])
group = Node("g", [na])
print(na in group, nb in group, Node("a") in group, na == nb, na == Node("a", [2]), group.index(Node("a")))
print(Tag("b") in Tag("abc"), Tag("x") in Tag("abc"), Tag("ab") in ["ab"], Tag("ab") in ("x", "ab"))


# numbers and text of derived classes in conversions, builtins and formatting
class Reading(float):
    def __repr__(self):
        return "Reading"


class Count(int):
    pass


class Word(str):
    pass


class Raw(bytes):
    pass


print(int(Reading(3.75)), int(Reading(-3.75)), int(Word("ff"), 16), int(Raw(b"17"), 8), int(Word("42")))
print(hex(Count(255)), bin(Count(5)), oct(Count(8)), round(Count(15), -1), round(Count(15)), type(round(Count(15))).__name__)
print(round(Reading(2.567), 2), pow(Count(2), Count(10), Count(1000)), pow(3, Count(4), 7), divmod(Count(17), 5))
print("{:x}|{:05d}|{:>6.2f}|{:^7}|{:<4}|".format(Count(255), Count(42), Reading(3.14159), Word("mid"), Word("l")))
print(format(Count(7), "03d"), format(Reading(0.5), ".1%"), format(Word("ab"), ">4"), "%5.1f|%-4d|%s" % (Reading(2.25), Count(3), Word("w")))
