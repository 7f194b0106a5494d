# reversed() over a sequence that shrinks while it is iterated stops where
# nothing is left, instead of raising IndexError; once stopped it stays
# stopped, even when the sequence grows again.


def drain(it, limit=20):
    out = []
    for x in it:
        out.append(x)
        if len(out) >= limit:
            break
    return out


# A list shrinking by different amounts after the first item.
for cut in (0, 1, 2, 4, 5):
    items = [10, 20, 30, 40, 50]
    r = reversed(items)
    first = next(r)
    del items[len(items) - cut:]
    rest = drain(r)
    items.extend([1, 2, 3, 4, 5, 6])
    print(cut, first, rest, drain(r))

# Shrinking from inside the loop.
items = list(range(8))
seen = []
for x in reversed(items):
    seen.append(x)
    if x == 6:
        del items[2:]
print(seen)

# A bytearray and a sequence class with __len__ and __getitem__.
ba = bytearray(b"abcdef")
r = reversed(ba)
print(next(r))
ba[1:] = b""
print(drain(r))


class Seq:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        return i * i


s = Seq(6)
r = reversed(s)
print(next(r), next(r))
s.n = 2
print(drain(r))


class Failing(Seq):
    def __getitem__(self, i):
        if i == 1:
            raise KeyError("not an index error")
        return i


try:
    print(drain(reversed(Failing(3))))
except KeyError as e:
    print("KeyError", e.args)
print(list(reversed([])), list(reversed((1, 2, 3))), list(reversed(range(3))), list(reversed("abc")))
