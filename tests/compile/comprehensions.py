# list, set, dict comprehensions and generator expressions
print([x * x for x in range(6)])
print([x * y for x in [1, 2, 3] if x != 2 for y in [10, 20] if y > x])
print(sorted({x % 3 for x in range(10)}))
d = {k: v for k, v in [("a", 1), ("b", 2), ("c", 3)] if v != 2}
print(sorted(d.items()))
print({str(i): i * i for i in range(3)} == {"0": 0, "1": 1, "2": 4})
g = (c.upper() for c in "abc")
print(next(g), list(g))
print(sum(x for x in range(101)))
print(list(x for x in (1, 2, 3) if x > 1))
# nested comprehensions
print([[i * j for j in range(3)] for i in range(3)])
print([(a, b) for a in range(3) for b in range(a)])
# the outermost iterable is evaluated once, in the enclosing scope, at once
evals = []
def src():
    evals.append("src")
    return [1, 2]
gen = (x for x in src())
print(evals)
print(list(gen))
try:
    (x for x in 5)
except TypeError:
    print("TypeError at creation")
# comprehension variables do not leak; closures over the enclosing scope
x = "outer"
print([x for x in "ab"], x)
def f(n):
    return [n + i for i in range(3)]
print(f(10))
def g2(n):
    return [lambda: i * n for i in range(3)]
print([h() for h in g2(2)])
def nested(a):
    return {k: [v * a for v in range(k)] for k in range(3)}
print(nested(2))
# unpacking targets in comprehensions
pairs = [(1, "a"), (2, "b")]
print([s * n for n, s in pairs])
print([first for first, *rest in [(1, 2, 3), (4,)]])
print([x for x in [] if x])
# assignment expressions bind in the enclosing scope
vals = [y := 5, y ** 2]
print(vals, y)
found = [w for w in range(10) if (last := w) > 6]
print(found, last)
def walrus_in_function():
    total = 0
    partial = [total := total + v for v in range(5)]
    return partial, total
print(walrus_in_function())
# generator expression as the only argument
print(max(v * 2 for v in [3, 9, 4]))
print("-".join(str(i) for i in range(4)))
