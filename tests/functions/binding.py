# Argument binding: defaults, keyword arguments, keyword-only parameters,
# *args and **kwargs, and the order in which parameters take their values.


def f(a, b=2, c=3):
    return (a, b, c)


print(f(1))
print(f(1, 20))
print(f(1, c=30))
print(f(c=30, a=10))
print(f(*[7, 8]))
print(f(1, **{"b": 5}))


def star(a, *args):
    return (a, args)


print(star(1))
print(star(1, 2, 3))
print(star(*range(5)))


def kwonly(a, *, k, m=4):
    return (a, k, m)


print(kwonly(1, k=2))
print(kwonly(1, m=0, k=2))


def everything(a, *b, c, d=1, **e):
    return (a, b, c, d, sorted(e.items()))


print(everything(1, c=2))
print(everything(1, 2, 3, c=4, d=5, z=6, y=7))
print(everything(*[1, 2], **{"c": 3, "q": 4}))


def kwargs_only(**kw):
    return sorted(kw.items())


print(kwargs_only())
print(kwargs_only(x=1, y=2))
print(kwargs_only(**{"a": 1}, b=2))

# Defaults are evaluated once, when the function is made.
counter = [0]


def bump():
    counter[0] += 1
    return counter[0]


def with_default(x=bump()):
    return x


print(with_default(), with_default(), counter[0])


def shared(item, acc=[]):
    acc.append(item)
    return acc


print(shared(1), shared(2))

# A parameter that an inner function reads is a cell from the start.


def make_adder(n):
    def add(x):
        return x + n

    return add


add5 = make_adder(5)
print(add5(1), make_adder(-1)(1))


def counter_factory():
    count = 0

    def step(by=1):
        nonlocal count
        count += by
        return count

    return step


step = counter_factory()
print(step(), step(), step(10))
other = counter_factory()
print(other(), step())

# Many locals (beyond the one-byte load forms) and deep argument lists.


def many(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18=18):
    l19 = a18 + 1
    l20 = l19 + 1
    return a0 + a15 + a16 + a17 + a18 + l19 + l20


print(many(*range(18)))


def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)


print(fact(20))

lam = lambda x, y=10, *r, **k: (x, y, r, sorted(k.items()))
print(lam(1), lam(1, 2, 3, z=4))


def deco(fn):
    def wrapper(*args, **kw):
        return ("wrapped", fn(*args, **kw))

    return wrapper


@deco
def plain(x, y=0):
    return x - y


print(plain(5), plain(5, y=3))
print(plain.__name__)
