# Closures: functions made by functions. Counters and accumulators with
# nonlocal state, composed pipelines of small lambdas, memoising wrappers
# over a cache in an enclosing scope, and callbacks held in lists.


def make_counter():
    count = 0

    def inc(step=1):
        nonlocal count
        count += step
        return count
    return inc


def make_accumulator():
    recent = []
    total = 0
    count = 0

    def add(x):
        nonlocal total, count
        recent.append(x)
        if len(recent) > 16:
            del recent[0]
        total += x
        count += 1
        return total

    def mean():
        return total // count, sum(recent)
    return add, mean


def compose(*fns):
    def run(x):
        for f in fns:
            x = f(x)
        return x
    return run


def memoise(fn):
    cache = {}

    def wrapper(n):
        if n in cache:
            return cache[n]
        v = fn(n)
        cache[n] = v
        return v
    return wrapper


def make_adders(n):
    return [lambda x, k=k: x + k for k in range(n)]


def make_scaler(factor):
    def scale(x):
        return x * factor % 10007
    return scale


@memoise
def partitions(n):
    # number of ways to write n as a sum of positive parts (Euler's recurrence)
    if n < 0:
        return 0
    if n == 0:
        return 1
    total = 0
    k = 1
    while True:
        g1 = k * (3 * k - 1) // 2
        if g1 > n:
            break
        g2 = k * (3 * k + 1) // 2
        sign = 1 if k % 2 else -1
        total += sign * (partitions(n - g1) + partitions(n - g2))
        k += 1
    return total


counter = make_counter()
add, mean = make_accumulator()
pipeline = compose(make_scaler(3), lambda x: x + 1, make_scaler(7), lambda x: x ^ 5)
adders = make_adders(8)
total = 0
for i in range(340000):
    counter()
    add(i % 100)
    total = (total + pipeline(i)) % 1000003
    total = adders[i % 8](total)
print(counter(0), mean(), total)
# filled from the bottom so the recursion stays shallow
parts = [partitions(n) for n in range(301)]
print(parts[300] % 1000000007, parts[120], sum(parts) % 1000003)

handlers = []
for name in ("a", "b", "c", "d"):
    def handler(x, name=name, seen=[]):
        seen.append(x)
        if len(seen) > 50:
            seen.clear()
        return len(seen) * len(name) + x
    handlers.append(handler)
acc = 0
for i in range(170000):
    acc = (acc + handlers[i % 4](i % 7)) % 65521
print(acc)
