# parameters: defaults, keyword-only, *args, **kwargs, and their order
def f(a, b=2, *args, c, d=4, **kw):
    return (a, b, args, c, d, sorted(kw.items()))
print(f(1, c=3))
print(f(1, 5, 6, 7, c=8, d=9, e=10, g=11))
print(f(*[1, 2, 3], **{"c": 0, "z": 1}))
def g(a, *b, c, d=1, **e):
    return a, b, c, d, e
print(g(1, 2, 3, c=4), g(0, c=1, d=2, x=3))
def only_kw(*, k, j=5):
    return k, j
print(only_kw(k=1), only_kw(j=2, k=3))
def defaults_evaluated_once(x=[]):
    x.append(1)
    return len(x)
print(defaults_evaluated_once(), defaults_evaluated_once(), defaults_evaluated_once([]))
counter = [0]
def next_default():
    counter[0] += 1
    return counter[0]
def h(p=next_default(), q=next_default()):
    return p, q
print(h(), h(9), counter)
def kwdefault(a, *, b=next_default()):
    return a, b
print(kwdefault(0), counter)
# calls with star and double star in several positions
def show(*a, **k):
    return a, sorted(k.items())
t = (1, 2)
d = {"x": 1}
print(show(*t, *t, 3, **d, y=2))
print(show(0, *t, z=1, **d))
print(show(*(), **{}))
print(show(*"ab", *range(2)))
m = [1, 2, 3]
print(m.index(*[2]), "{}".join(*[["a", "b"]]) if False else "-".join(*[["a", "b"]]))
# method calls keep self
class K:
    def __init__(self, v):
        self.v = v
    def add(self, *more, scale=1):
        return (self.v + sum(more)) * scale
k = K(1)
print(k.add(2, 3), k.add(*[1, 1], scale=10), K(5).add())
# lambdas
sq = lambda x: x * x
print(sq(7), (lambda *a, **kw: (a, kw))(1, b=2), (lambda: 42)())
print(list(map(lambda p, q=1: p + q, [1, 2])) if False else [(lambda p, q=1: p + q)(v) for v in [1, 2]])
# decorators, applied bottom up, with arguments
def tag(name):
    def deco(fn):
        def wrapper(*a):
            return name + "(" + str(fn(*a)) + ")"
        return wrapper
    return deco
def upper(fn):
    return lambda *a: fn(*a).upper()
@upper
@tag("b")
@tag("i")
def text(s):
    return s
print(text("x"))
class Reg:
    items = []
    @classmethod
    def add(cls, fn):
        cls.items.append(fn.__name__)
        return fn
@Reg.add
def registered():
    pass
print(Reg.items, registered.__name__)
# recursion and mutual recursion
def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)
def is_even(n):
    return True if n == 0 else is_odd(n - 1)
def is_odd(n):
    return False if n == 0 else is_even(n - 1)
print(fact(20), is_even(10), is_odd(7))
# functions returning nothing, return without value
def nothing():
    pass
def bare():
    return
print(nothing(), bare())
# generators and yield from
def counter_gen(n):
    i = 0
    while i < n:
        got = yield i
        if got:
            i = got
        i += 1
    return "done"
cg = counter_gen(10)
print(next(cg), cg.send(5), next(cg))
def delegate():
    result = yield from counter_gen(2)
    yield result
print(list(delegate()))
def gen_lambda():
    return (lambda: (yield 1))()
print(list(gen_lambda()))
