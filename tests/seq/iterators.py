# Iterator workloads: the adaptors, reversed over sequences and user classes,
# the __getitem__ fallback, generator pipelines, next() with a default.

# enumerate with a start, by position and by keyword, over several iterables.
print(list(enumerate("abc", 5)), list(enumerate(range(3), start=-2)), list(enumerate([], 9)))
print(list(enumerate(iterable=[7, 8])), sorted(dict(enumerate("xy", 1)).items()))
for i, (a, b) in enumerate(zip("pq", "rs"), 1):
    print(i, a, b)
e = enumerate(iter([10, 20, 30]), 100)
print(next(e), next(e), list(e), list(e))

# zip of unequal lengths stops at the shortest; items already taken are lost.
print(list(zip([1, 2, 3], [4, 5])), list(zip()), list(zip("a")), list(zip([], range(5))))
print(list(zip(range(4), "abcdef", (True, False, None, 0, 1))))
src = iter(range(10))
pairs = list(zip(src, "ab"))
print(pairs, next(src), list(src))
grid = [[1, 2, 3], [4, 5, 6]]
print(list(zip(*grid)), [list(r) for r in zip(*zip(*grid))])

# map with one and several iterables; it stops with the shortest.
print(list(map(str, range(4))), list(map(pow, [2, 3, 4], [5, 2])), list(map(max, "ab", "ba", "zz")))
print(list(map(lambda *a: sum(a), [1, 2], [10, 20], [100, 200, 300])), list(map(len, [])))
print(sum(map(int, "12345")), "-".join(map(str, map(abs, [-1, 2, -3]))))

# filter with None keeps the true items; with a function, those it accepts.
print(list(filter(None, [0, 1, "", "a", None, [], [0], 0.0, 2.5, (), (0,)])))
print(list(filter(str.isdigit, "a1b2c3")), list(filter(lambda x: x % 3 == 0, range(20))))
print(list(filter(None, map(lambda x: x % 4, range(10)))))

# reversed over built-in sequences and user classes.
print(list(reversed([1, 2, 3])), list(reversed((4, 5))), list(reversed("abc")), list(reversed(b"xyz")))
print(list(reversed(range(2, 12, 3))), list(reversed([])), list(reversed(bytearray(b"\x01\x02"))))

class Seq:
    # A sequence known only by __len__ and __getitem__.
    def __init__(self, items):
        self.items = items
    def __len__(self):
        return len(self.items)
    def __getitem__(self, i):
        return self.items[i]

class Backwards:
    # Supplies its own reversed iterator.
    def __init__(self, n):
        self.n = n
    def __reversed__(self):
        return iter(["rev%d" % i for i in range(self.n)])
    def __iter__(self):
        return iter(range(self.n))

print(list(reversed(Seq("hello"))), list(Seq([1, 2])), list(reversed(Seq([]))))
print(list(reversed(Backwards(3))), list(Backwards(3)))
r = reversed(Seq([1, 2, 3]))
print(next(r), next(r), next(r), next(r, "end"))
for label, bad in (("int", 5), ("iterator", iter([1])), ("None", None)):
    try:
        reversed(bad)
    except TypeError:
        print("TypeError reversed", label)

# The __getitem__ fallback: IndexError or StopIteration end it, others propagate.
class Upto:
    def __init__(self, n, exc):
        self.n = n
        self.exc = exc
    def __getitem__(self, i):
        if i >= self.n:
            raise self.exc(i)
        return i * 10

print(list(Upto(3, IndexError)), list(Upto(2, StopIteration)), sum(Upto(5, IndexError)))
print(4 in Upto(5, IndexError), 40 in Upto(5, IndexError), 45 in Upto(5, IndexError))
try:
    list(Upto(3, KeyError))
except KeyError as e:
    print("KeyError propagates", e)

# Chained generator pipelines over a data stream.
def readings():
    for i in range(40):
        yield (i * 37) % 101 - 50

def window_mean(it, n):
    buf = []
    for x in it:
        buf.append(x)
        if len(buf) > n:
            buf.pop(0)
        if len(buf) == n:
            yield sum(buf) // n

def changes(it):
    prev = None
    for x in it:
        if prev is not None and x != prev:
            yield x - prev
        prev = x

pipe = changes(window_mean((x for x in readings() if x > -40), 4))
print(list(pipe))
squares = (x * x for x in range(10))
evens = (x for x in squares if x % 2 == 0)
labelled = ("%d:%d" % p for p in enumerate(evens))
print(list(labelled), list(labelled))
def take(n, it):
    it = iter(it)
    return [next(it) for _ in range(n)]
def naturals():
    n = 0
    while True:
        yield n
        n += 1
print(take(5, map(lambda x: x * 3, filter(lambda x: x % 2, naturals()))))
print(list(zip(naturals(), "abc")), sorted(take(4, (n % 3 for n in naturals()))))
def flatten(x):
    for item in x:
        if isinstance(item, list):
            yield from flatten(item)
        else:
            yield item
print(list(flatten([1, [2, [3, [4]], 5], [[6]], 7])))

# next() with and without a default; exhausted iterators stay exhausted.
it = iter("ab")
print(next(it), next(it), next(it, None), next(it, "default"))
try:
    next(it)
except StopIteration:
    print("StopIteration again")
try:
    next([1, 2])
except TypeError:
    print("TypeError next of a list")
g = (x for x in [1])
print(next(g), next(g, -1), list(g))
class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n <= 0:
            raise StopIteration
        self.n -= 1
        return self.n
c = Countdown(3)
print(next(c), list(c), next(c, "empty"), list(enumerate(Countdown(2))))
print(list(map(lambda a, b: a + b, Countdown(3), Countdown(5))), list(zip(Countdown(2), Countdown(4))))

# enumerate counts on past the small-integer and 32-bit limits.
print(list(enumerate("abc", 2 ** 30 - 2)), list(enumerate("ab", -2 ** 30 - 1)))
print(list(enumerate("abc", 2 ** 31 - 2)), list(enumerate("xy", -2 ** 31 + 1)))
