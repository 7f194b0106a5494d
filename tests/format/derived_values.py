# Values of classes derived from int, float, str and bytes format by their
# base type's rules, while plain str() and !r/!s use the class's own methods.


class Count(int):
    def __str__(self):
        return "Count(%d)" % int(self)


class Celsius(float):
    def describe(self):
        return "%.1f C" % self


class Tag(str):
    pass


class Blob(bytes):
    pass


n = Count(1234567)
big = Count(2 ** 70)
t = Celsius(21.5)
tag = Tag("sensor")
blob = Blob(b"raw")
print("{:d}|{:,}|{:>10}|{:x}|{:#o}|{:08b}|{:c}|{:+.1f}|{:.0%}".format(n, n, n, n, Count(8), Count(5), Count(65),
                                                                      Count(3), Count(1)))
print("{:d}|{:_}|{}|{!r}|{!s}".format(big, big, n, n, n))
print("{:.2f}|{:8.3f}|{:e}|{:g}|{:>8}|{:%}|{}|{!r}".format(t, t, t, t, t, Celsius(0.25), t, t))
print("[{:>8}] [{:<8}] [{:^8}] [{:.3}] [{:*^10s}] [{}] [{!r}]".format(tag, tag, tag, tag, tag, tag, tag))
print("%d|%5d|%x|%o|%c|%.2f|%e|%s|%r" % (n, Count(42), Count(255), Count(8), Count(72), t, t, n, t))
print("%d|%-6d|%s|%5s|%c" % (big, Count(7), tag, tag, Tag("z")))
print(b"%s|%5s|%-5s|%r|%d" % (blob, blob, Blob(b"x"), blob, Count(9)))
print(t.describe(), Celsius(-3.25).describe(), isinstance(t, float), tag.upper(), len(blob))
print(f"{n:,}|{t:.1f}|{tag:>7}|{n}|{t!r}")
for value, spec in ((n, "q"), (t, "d"), (tag, "d"), (Count(1), "s")):
    try:
        format(value, spec)
        print("accepted", spec)
    except ValueError:
        print("ValueError", type(value).__name__, spec)

# Tuple and dict subclasses give % its argument list and its mapping.
from collections import OrderedDict, namedtuple


class Pair(tuple):
    pass


class Record(dict):
    pass


class Ordered(OrderedDict):
    pass


Point = namedtuple("Point", ["x", "y"])
print("%d,%d" % Pair((3, 4)), "%s" % Pair((5,)), "%s" % (Pair((5, 6)),), "%d;%d" % Point(1, 2),
      b"%s-%d" % Pair((b"x", 5)))
print("%(name)s has %(n)03d" % Record(name="probe", n=7), "%(a)s+%(b)d" % Ordered([("a", "x"), ("b", 2)]),
      "%s" % Record(k=1))
for template, args in (("%s %s", Pair(("a",))), ("%s", Pair(("a", "b"))), ("%(z)s", Record(a=1))):
    try:
        print(template % args)
    except (TypeError, KeyError) as e:
        print(template, type(e).__name__)

# Templates of str and bytes subclasses format as str and bytes templates.
layout = Tag("{:<6}|{:>5.1f}|{!r}")
result = layout.format("temp", 21.25, tag)
print(result, type(result).__name__, Tag("%s=%d") % ("n", n), Tag("{0}{0}").format(Tag("z")), Tag("{:{}}").format(1, 3))
print(Blob(b"%d:%s") % (5, b"ok"), Blob(b"%(k)s") % {b"k": b"v"})
print(format(255, Tag("#x")), format(t, Tag(">8.2f")), format(tag, Tag("^10")))
