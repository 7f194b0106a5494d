# Sorting with and without keys: the key function runs once per item, in
# the items' order; keys of every kind the sort compares itself, in and out
# of order, ascending and descending.
seen = []


def key_of(f):
    def key(x):
        seen.append(x)
        return f(x)
    return key


def show(items, f=None, reverse=False):
    seen.clear()
    out = sorted(items, key=key_of(f) if f else None, reverse=reverse)
    print(out, seen if f else "-")


ints = [5, -3, 12, 0, 7, 1 << 40, -(1 << 70), 99, 2]
show(ints)
show(ints, reverse=True)
show(ints, lambda x: -x)
show(ints, lambda x: x % 1000, True)
show([2.5, -1.0, 3.25, 1e20, -0.5, 7.0])
show(["pear", "fig", "apple", "", "fig2", "\u00e9t\u00e9", "Zoo"])
show(["pear", "fig", "banana", "kiwis"], len)
show(["pear", "fig", "apple", "kiwi"], lambda w: (len(w), w), True)
show([(2, "b"), (1, "z"), (2, "a"), (1,), (0, "q", 5)])
show(list(range(40)))
show(list(range(40, 0, -1)), lambda x: x * 3)
show([3, 1.5, 2, 0.5])  # ints and floats compare through the operator

words = "the quick brown fox jumps over the lazy dog".split()
words.sort(key=key_of(lambda w: w[-1] + w))
print(words, len(seen))

# An error from the key: it propagates, and the list keeps every item.
data = [4, 2, 0, 3]
try:
    data.sort(key=lambda x: 10 // x)
except ZeroDivisionError as e:
    print("ZeroDivisionError", sorted(data))

# Keys that do not compare.
try:
    sorted([1, "a", 2])
except TypeError:
    print("TypeError")
