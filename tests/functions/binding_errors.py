# Binding errors: every mismatch between a call and the parameters has its
# own TypeError text.


def report(fn, *args, **kw):
    try:
        fn(*args, **kw)
        print("no error")
    except TypeError as e:
        print("TypeError:", e)


def f(a, b=2):
    pass


report(f)
report(f, 1, 2, 3)
report(f, b=1)
report(f, 1, a=2)
report(f, 1, c=3)


def g(a, b):
    pass


report(g, b=1)
report(g, a=1)
report(g, 1, 2, 3)


def h(*, k):
    pass


report(h)
report(h, x=1)
report(h, 1)


def h2(a, *, k, m=1):
    pass


report(h2, 1, m=2)
report(h2, k=1)


def kw(**kwargs):
    pass


report(kw, 1)
try:
    kw(a=1, **{"a": 2})
except TypeError as e:
    print("TypeError:", e)


def star(a, *args):
    pass


report(star)
report(star, 1, 2, a=3)
report(len, 1, 2)
