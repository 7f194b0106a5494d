# Many instances alive at once while the collector runs: objects reachable
# only through instance attributes, through the native parts of list and
# dict subclasses, through class attributes, bound methods and closures,
# must all survive collections; dropped ones may go.
import gc


class Leaf:
    def __init__(self, v):
        self.v = v
        self.payload = [v] * 3


class Bag(list):
    def __init__(self, tag):
        super().__init__()
        self.tag = tag

    def total(self):
        return sum(leaf.v for leaf in self)


class Index(dict):
    def add(self, key, obj):
        self.setdefault(key, Bag(key)).append(obj)


class Tree:
    cache = {}

    def __init__(self, depth, start=0):
        self.value = start
        self.kids = []
        if depth:
            self.kids = [Tree(depth - 1, start * 3 + i) for i in (1, 2, 3)]
        Tree.cache[start] = self

    def walk(self):
        yield self.value
        for k in self.kids:
            yield from k.walk()

    def size(self):
        return 1 + sum(k.size() for k in self.kids)


index = Index()
for i in range(120):
    index.add(i % 7, Leaf(i))
    if i % 17 == 0:
        gc.collect()
gc.collect()
print(sorted(index.keys()), [index[k].total() for k in sorted(index)], [len(index[k]) for k in range(7)])
print(all(leaf.payload == [leaf.v] * 3 for bag in index.values() for leaf in bag))
print(sorted(set(type(b).__name__ for b in index.values())), index[3].tag, index[3][2].v)

t = Tree(4)
gc.collect()
vals = list(t.walk())
print(t.size(), len(vals), sum(vals), max(vals), len(Tree.cache), Tree.cache[40].value)

# objects kept alive only by bound methods and closures
methods = [Leaf(i).__init__ for i in range(5)]
adders = []
for i in range(5):
    leaf = Leaf(i * 10)

    def adder(x, leaf=leaf):
        return leaf.v + x

    adders.append(adder)
del leaf
gc.collect()
print([a(1) for a in adders], len(methods))

# a chain reachable only from an instance attribute of the last element
class Link:
    def __init__(self, prev, n):
        self.prev = prev
        self.n = n
        self.text = "link%d" % n


last = None
for n in range(200):
    last = Link(last, n)
    if n % 50 == 0:
        gc.collect()
gc.collect()
count, p, texts = 0, last, []
while p is not None:
    count += 1
    if p.n % 40 == 0:
        texts.append(p.text)
    p = p.prev
print(count, texts)

# replacing and deleting attributes frees what they held; the rest stays
holder = Leaf(0)
for round_ in range(30):
    holder.payload = [Leaf(round_) for _ in range(4)]
    if round_ % 10 == 0:
        gc.collect()
del holder.v
gc.collect()
print(hasattr(holder, "v"), [x.v for x in holder.payload], len(holder.payload))


class Exc(Exception):
    def __init__(self, data):
        super().__init__("with data")
        self.data = data


caught = []
for i in range(20):
    try:
        raise Exc([i] * 5)
    except Exc as e:
        caught.append(e)
    if i % 5 == 0:
        gc.collect()
gc.collect()
print(sum(sum(e.data) for e in caught), caught[7].args, caught[19].data)
