# collections.deque as a queue, a stack and a sliding window.
from collections import deque

# A work queue: producers append, the consumer pops from the left.
q = deque((), 8)
order = []
for round_no in range(5):
    for j in range(3):
        q.append((round_no, j))
    order.append(q.popleft())
    order.append(q.popleft())
print(order, len(q), list(q))
while q:
    order.append(q.popleft())
print(len(order), order[-3:], len(q), bool(q))

# Both ends: appendleft/pop mirror append/popleft.
d = deque([1, 2, 3], 10)
d.appendleft(0)
d.append(4)
d.extend(range(5, 8))
print(list(d), len(d), d[0], d[-1], d[3], d[-4])
print(d.pop(), d.popleft(), d.pop(), list(d))
d[0] = "first"
d[-1] = "last"
print(list(d), [d[i] for i in range(len(d))], [d[-i] for i in range(1, len(d) + 1)])
print(3 in d, 99 in d, list(reversed(d)), sorted(x for x in d if isinstance(x, int)))

# Bounded deque: appending past maxlen drops from the other end.
w = deque((), 2)
for x in (1, 2, 3):
    w.append(x)
print(list(w))
w.appendleft(0)
print(list(w))
w.appendleft(-1)
print(list(w), w[0], w[1])
full = deque(range(10), 3)
print(list(full), len(full))
full.extend("abcd")
print(list(full))

# Sliding-window statistics over a sample stream.
samples = [(i * 53) % 17 - 8 for i in range(30)]
win = deque((), 5)
means, peaks = [], []
for s in samples:
    win.append(s)
    if len(win) == 5:
        means.append(sum(win) / 5)
        peaks.append(max(win))
print(["%.1f" % m for m in means[:8]], peaks[:10], len(means))
# The same window by explicit rotation.
ring = deque(range(5), 5)
for _ in range(7):
    ring.append(ring.popleft())
print(list(ring))
for _ in range(3):
    ring.appendleft(ring.pop())
print(list(ring))

# Breadth-first search over a small graph with a deque as the frontier.
graph = {0: [1, 2], 1: [3], 2: [3, 4], 3: [5], 4: [5], 5: [], 6: [0]}
def bfs(start):
    seen = {start: 0}
    frontier = deque([start], 16)
    while frontier:
        node = frontier.popleft()
        for nxt in graph[node]:
            if nxt not in seen:
                seen[nxt] = seen[node] + 1
                frontier.append(nxt)
    return sorted(seen.items())
print(bfs(0), bfs(6))

# Iteration: a fresh iterator each time, length and truth follow the contents.
d = deque("xyz", 4)
it = iter(d)
print(next(it), list(it), list(d), list(enumerate(d)), "".join(d))
print([len(deque(range(n), 5)) for n in range(8)], [bool(deque(range(n), 2)) for n in range(3)])
print(list(deque((), 0)), len(deque([1, 2], 0)))

# Errors: empty pops, indexes out of range.
e = deque((), 3)
for op in (e.pop, e.popleft):
    try:
        op()
    except IndexError:
        print("IndexError empty")
for i in (3, -4, 10):
    try:
        deque([1, 2, 3], 5)[i]
    except IndexError:
        print("IndexError", i)
try:
    deque([1], 2)[0:1]
except TypeError:
    print("TypeError slice")

# A subclass of deque keeps the native behaviour.
class History(deque):
    def last(self, n):
        return [self[-i] for i in range(1, min(n, len(self)) + 1)]
h = History((), 4)
for cmd in ["ls", "cd", "make", "run", "test"]:
    h.append(cmd)
print(list(h), h.last(2), len(h), h.popleft(), list(h))
