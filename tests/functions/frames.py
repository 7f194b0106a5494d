# Frames of calls: every local starts unbound whatever ran before at the same
# depth, arguments land in order for short and long parameter lists, and
# calls through methods, bound methods, closures and generators bind alike.


def fill(a, b, c):
    x = a
    y = b
    z = c
    return x + y + z


def unset(flag):
    if flag:
        x = y = z = 1
    try:
        return x
    except NameError:
        return "NameError"


def defaults(a, b=20, c=30):
    if a:
        x = a + b + c
    try:
        return x
    except NameError:
        return ("NameError", a, b, c)


for _ in range(3):
    print(fill(1, 2, 3), unset(False), unset(True))
    print(defaults(1), defaults(1, 2), defaults(1, 2, 3), defaults(0), defaults(0, 5))


def many(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t):
    u = v = w = 0
    return [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w]


print(many(*range(20)))
print(many(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19))


def none():
    return "none"


def one(a):
    return a


print(none(), one("one"), one(one)("again"))


class C:
    def m(self, a, b):
        return (self.tag, a, b)

    def m0(self):
        return self.tag


c = C()
c.tag = "c"
bound = c.m
print(c.m(1, 2), bound(3, 4), C.m(c, 5, 6), c.m0())


def report(fn, *args):
    try:
        fn(*args)
        print("no error")
    except TypeError:
        print("TypeError")


report(fill, 1, 2)
report(fill, 1, 2, 3, 4)
report(c.m, 1)
report(c.m0, 1)
report(bound, 1, 2, 3)
report(none, 1)


def outer(a, b):
    def inner(c):
        return a + b + c

    return inner


print(outer(1, 2)(3), outer(10, 20)(30))


def gen(a, b):
    yield a
    yield b


print(list(gen(1, 2)), list(gen("x", "y")))


def depth(n):
    return n if n == 0 else depth(n - 1)


print(depth(20))
try:
    depth(100000)
except RuntimeError as e:
    print("RuntimeError")
