# A mix of constructs working together: decorators, defaults, closures,
# generators, loops with handlers, chained calls.
def deco(cls):
    cls.tag = "t"
    return cls
@deco
class A:
    x = [i for i in range(3)]
    def m(self, n=x):
        return n
print(A.tag, A().m())
def outer(a):
    def inner(b=a * 2):
        return a + b
    return inner
print(outer(1)(), outer(2)(5))
for a, *b in [(1, 2, 3), (4,)]:
    print(a, b)
def g():
    try:
        yield 1
        return
    finally:
        print("cleanup")
print(list(g()))
def w():
    for i in range(3):
        with open_cm(i) as v:
            if i == 1:
                return v
class open_cm:
    def __init__(s, i): s.i = i
    def __enter__(s): return s.i
    def __exit__(s, *a): print("exit", s.i)
print(w())
x = 10
def shadow_param(x=x):
    return x
x = 20
print(shadow_param())
def kwonly_closure():
    v = 3
    def f(*, k=v):
        return k + v
    return f()
print(kwonly_closure())
print((lambda x, *y, z=3, **w: (x, y, z, w))(1, 2, z=4, q=5))
t = 0
for i in range(3):
    for j in range(3):
        if j == 2:
            break
        t += 1
    else:
        t += 100
print(t)
def gen_exp_closure(n):
    return list(x + n for x in range(3))
print(gen_exp_closure(10))
i = 0
while i < 3:
    try:
        i += 1
        continue
    finally:
        print("fin", i)
def ret_in_loop_try():
    for i in range(5):
        try:
            if i == 2:
                return i
        except Exception:
            pass
print(ret_in_loop_try())
def nested_try():
    try:
        try:
            raise ValueError(1)
        except TypeError:
            print("wrong")
        finally:
            print("inner finally")
    except ValueError as e:
        print("outer caught", e.args)
nested_try()
a = [1, 2, 3]
a[0], a[2] = a[2], a[0]
print(a)
d = {}
d.setdefault("k", []).append(1)
print(d)
print([(x, y) for x in range(3) if x for y in range(x) if y != x])
s = 0
for i in range(10, 0, -2):
    s += i
print(s)
def squares_upto(limit):
    n = 0
    while n * n <= limit:
        got = yield n * n
        n += 2 if got else 1
sq = squares_upto(50)
print(next(sq), next(sq), sq.send(True), list(sq))
print(*[1, 2], sep="-")
class P:
    def __init__(self):
        self.items = []
    def add(self, x):
        self.items.append(x)
        return self
p = P().add(1).add(2)
print(p.items)
def multi_assign_in_func():
    a = b = []
    a.append(1)
    return b
print(multi_assign_in_func())
x = y = z = 0
x += 1; y -= 1; z = x if x > y else y
print(x, y, z)
