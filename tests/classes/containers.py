# User container classes: a doubly linked list and a binary search tree
# implementing the sequence and mapping protocols, iteration (with
# generators and with separate iterator objects), truth value, length,
# membership and their printed forms.


class Node:
    def __init__(self, value, prev=None, nxt=None):
        self.value = value
        self.prev = prev
        self.next = nxt

    def __repr__(self):
        return "Node(%r)" % (self.value,)


class LinkedList:
    def __init__(self, items=()):
        self.head = None
        self.tail = None
        self.size = 0
        for v in items:
            self.append(v)

    def append(self, v):
        n = Node(v, self.tail)
        if self.tail is None:
            self.head = n
        else:
            self.tail.next = n
        self.tail = n
        self.size += 1

    def appendleft(self, v):
        n = Node(v, None, self.head)
        if self.head is None:
            self.tail = n
        else:
            self.head.prev = n
        self.head = n
        self.size += 1

    def _node(self, i):
        if not isinstance(i, int):
            raise TypeError("indices must be integers")
        if i < 0:
            i += self.size
        if not 0 <= i < self.size:
            raise IndexError("list index out of range")
        if i < self.size // 2:
            n = self.head
            for _ in range(i):
                n = n.next
        else:
            n = self.tail
            for _ in range(self.size - 1 - i):
                n = n.prev
        return n

    def __len__(self):
        return self.size

    def __bool__(self):
        return self.size > 0

    def __iter__(self):
        n = self.head
        while n is not None:
            yield n.value
            n = n.next

    def __reversed__(self):
        n = self.tail
        while n is not None:
            yield n.value
            n = n.prev

    def __contains__(self, v):
        for x in self:
            if x == v:
                return True
        return False

    def __getitem__(self, i):
        if isinstance(i, slice):
            return LinkedList(list(self)[i])
        return self._node(i).value

    def __setitem__(self, i, v):
        self._node(i).value = v

    def __delitem__(self, i):
        n = self._node(i)
        if n.prev is None:
            self.head = n.next
        else:
            n.prev.next = n.next
        if n.next is None:
            self.tail = n.prev
        else:
            n.next.prev = n.prev
        self.size -= 1

    def __eq__(self, o):
        return isinstance(o, LinkedList) and list(self) == list(o)

    def __add__(self, o):
        return LinkedList(list(self) + list(o))

    def __iadd__(self, o):
        for v in o:
            self.append(v)
        return self

    def __repr__(self):
        return "LinkedList([" + ", ".join(repr(v) for v in self) + "])"

    def __str__(self):
        return " <-> ".join(str(v) for v in self) or "(empty)"

    def pop(self):
        v = self[-1]
        del self[-1]
        return v


ll = LinkedList([3, 1, 4])
ll.append(1)
ll.appendleft(9)
print(ll, len(ll), bool(ll), repr(ll))
print(ll[0], ll[2], ll[-1], ll[-5], ll[1:4], ll[::-1])
ll[1] = 30
ll[-1] = "end"
print(list(ll), list(reversed(ll)))
print(4 in ll, 5 in ll, "end" in ll, 5 not in ll)
del ll[0]
del ll[-1]
del ll[1]
print(ll, len(ll), ll.head, ll.tail)
for bad in (10, -10):
    try:
        ll[bad]
    except IndexError as e:
        print("IndexError", e)
try:
    ll["x"]
except TypeError as e:
    print("TypeError", e)
try:
    del ll[7]
except IndexError:
    print("del out of range")
print(ll.pop(), ll.pop(), ll, bool(ll), len(ll), str(ll), repr(ll))
try:
    ll.pop()
except IndexError:
    print("pop from empty")
if not ll:
    print("empty is false")
a = LinkedList("abc")
b = a
a += "de"
print(a is b, a, a + ["f"], a == LinkedList("abcde"), a == "abcde", a != LinkedList("ab"))
print(sorted(LinkedList([5, 2, 8, 1])), max(LinkedList([5, 2, 8])), sum(LinkedList(range(5))))
print(list(enumerate(LinkedList("xy"))), list(zip(LinkedList([1, 2]), LinkedList("pq"))))
x, y, *rest = LinkedList(range(6))
print(x, y, rest, dict(zip(LinkedList("ab"), LinkedList([1, 2]))))
print(tuple(LinkedList([1, 2])), sorted(set(LinkedList([1, 1, 2]))), "-".join(LinkedList(["a", "b"])))


class Tree:
    """Binary search tree used as a mapping."""

    class _Node:
        def __init__(self, key, value):
            self.key, self.value = key, value
            self.left = self.right = None

    def __init__(self, pairs=None):
        self.root = None
        self.count = 0
        if pairs:
            for k, v in pairs:
                self[k] = v

    def __setitem__(self, key, value):
        if self.root is None:
            self.root = Tree._Node(key, value)
            self.count = 1
            return
        n = self.root
        while True:
            if key == n.key:
                n.value = value
                return
            side = "left" if key < n.key else "right"
            child = getattr(n, side)
            if child is None:
                setattr(n, side, Tree._Node(key, value))
                self.count += 1
                return
            n = child

    def _find(self, key):
        n = self.root
        while n is not None:
            if key == n.key:
                return n
            n = n.left if key < n.key else n.right
        return None

    def __getitem__(self, key):
        n = self._find(key)
        if n is None:
            raise KeyError(key)
        return n.value

    def __contains__(self, key):
        return self._find(key) is not None

    def __delitem__(self, key):
        self.root, found = self._delete(self.root, key)
        if not found:
            raise KeyError(key)
        self.count -= 1

    def _delete(self, n, key):
        if n is None:
            return None, False
        if key < n.key:
            n.left, found = self._delete(n.left, key)
            return n, found
        if key > n.key:
            n.right, found = self._delete(n.right, key)
            return n, found
        if n.left is None:
            return n.right, True
        if n.right is None:
            return n.left, True
        succ = n.right
        while succ.left is not None:
            succ = succ.left
        n.key, n.value = succ.key, succ.value
        n.right, _ = self._delete(n.right, succ.key)
        return n, True

    def __len__(self):
        return self.count

    def __iter__(self):
        return TreeIter(self.root)

    def items(self):
        for k in self:
            yield k, self[k]

    def get(self, key, default=None):
        try:
            return self[key]
        except KeyError:
            return default

    def height(self, n=0):
        if n == 0:
            n = self.root
        if n is None:
            return 0
        return 1 + max(self.height(n.left) if n.left else 0, self.height(n.right) if n.right else 0)

    def __repr__(self):
        return "Tree({" + ", ".join("%r: %r" % kv for kv in self.items()) + "})"


class TreeIter:
    """In-order iterator with an explicit stack: __iter__ and __next__."""

    def __init__(self, root):
        self.stack = []
        self._push_left(root)

    def _push_left(self, n):
        while n is not None:
            self.stack.append(n)
            n = n.left

    def __iter__(self):
        return self

    def __next__(self):
        if not self.stack:
            raise StopIteration
        n = self.stack.pop()
        self._push_left(n.right)
        return n.key


t = Tree()
for i, k in enumerate([50, 30, 70, 20, 40, 60, 80, 35, 45, 65]):
    t[k] = "v%d" % i
print(len(t), list(t), t.height())
print(t[40], t.get(99), t.get(99, "none"), 35 in t, 36 in t)
t[40] = "forty"
print(t[40], len(t))
del t[30]  # two children
del t[20]  # leaf
del t[70]  # two children
print(list(t), len(t), t)
try:
    del t[1000]
except KeyError as e:
    print("KeyError", e)
try:
    t["missing"]
except TypeError:
    print("TypeError comparing")
except KeyError:
    print("KeyError")
it = iter(t)
print(next(it), next(it), it is iter(it), list(it), list(it))
print(next(iter(Tree()), "no items"), len(Tree()), bool(Tree()), bool(t))
words = Tree((w, len(w)) for w in "the quick brown fox jumps over the lazy dog".split())
print(list(words.items()))
print(sorted(words, key=lambda w: (-words[w], w))[:3])


class Countdown:
    """Iteration through __getitem__ only (the old sequence protocol)."""

    def __init__(self, n):
        self.n = n

    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError
        return self.n - i


print(list(Countdown(4)), 2 in Countdown(4), 7 in Countdown(4), [v * 2 for v in Countdown(3)])


class NoLen:
    pass


for probe in (lambda: len(NoLen()), lambda: iter(NoLen()), lambda: NoLen()[0], lambda: 1 in NoLen()):
    try:
        probe()
    except TypeError:
        print("TypeError")


class Truthy:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


print(bool(Truthy(0)), bool(Truthy(2)), not Truthy(0), len(Truthy(5)), "yes" if Truthy(1) else "no")


class Default:
    pass


# instances are true by default
print(bool(Default()), not Default())
