# deque where this system has its own rules and texts: a required maxlen,
# an overflow-check flag, short error texts, no slicing or deletion.
from collections import deque

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

print(deque((), 3), type(deque((), 1)).__name__)
show(lambda: deque([1, 2]))
show(lambda: deque())
show(lambda: deque((), maxlen=3))
show(lambda: deque((), -1))
show(lambda: deque((), "3"))
show(lambda: deque((), 3, 1, 0))
show(lambda: len(deque(range(5), 0)))

# With flags 1 a full deque refuses new items at either end.
d = deque((), 2, 1)
d.append(1)
d.append(2)
show(lambda: d.append(3))
show(lambda: d.appendleft(0))
print(list(d), len(d))
d.popleft()
d.appendleft(0)
print(list(d))
show(lambda: deque([1, 2, 3], 2, 1))
show(lambda: deque((), 2, 1).extend("abc"))
# Without the flag the oldest item is dropped instead.
d = deque((), 2, 0)
d.extend("abc")
print(list(d))

# Empty pops and bad indexes.
e = deque((), 2)
show(e.pop)
show(e.popleft)
show(lambda: deque([1], 2)[1])
show(lambda: deque([1], 2)[-2])
show(lambda: deque([1, 2], 3)[0:1])
def delete():
    x = deque([1, 2, 3], 3)
    del x[0]
show(delete)
show(lambda: deque([1], 2).rotate(1))
show(lambda: deque([1], 2).maxlen)
show(lambda: hash(deque((), 1)))
a = deque([1], 2)
print(a == a, a == deque([1], 2), a != deque([1], 2))

# Iterators over a deque that shrinks or wraps meanwhile stay inside its
# storage: every item they give is one that was stored.
d = deque(range(5), 5)
it = iter(d)
first = next(it)
for _ in range(5):
    d.popleft()
print(first, len(d), all(x in range(5) for x in it))
d = deque(range(4), 4)
it = iter(d)
for i in range(10):
    d.append(100 + i)
    d.popleft()
rest = list(it)
print(len(rest) <= 4, all(x in range(4) or 100 <= x < 110 for x in rest))
