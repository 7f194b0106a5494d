# Closures and generators: pipelines of generators and counters made by closures.
def counter(start):
    n = start
    def step(k=1):
        nonlocal n
        n += k
        return n
    return step

def naturals():
    n = 0
    while True:
        yield n
        n += 1

def take(n, it):
    for x in it:
        if n <= 0:
            return
        n -= 1
        yield x

def squares(it):
    for x in it:
        yield x * x

def evens(it):
    for x in it:
        if x % 2 == 0:
            yield x

print(sum(take(400000, evens(squares(naturals())))))

c = counter(10)
for i in range(800000):
    c()
print(c(0))

adders = [(lambda x, k=k: x + k) for k in range(10)]
total = 0
for i in range(120000):
    for f in adders:
        total = f(total) % 1000003
print(total)

def chain(*its):
    for it in its:
        yield from it

print(sum(chain(range(200000), (x for x in range(200000) if x % 3), [1, 2, 3])))
