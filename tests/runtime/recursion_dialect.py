# Runaway recursion that this implementation stops where CPython does not:
# every native path that calls back into itself checks the machine stack.
# The error is one object made at start-up, raised again each time.
import gc


def churn(seed):
    keep = []
    for i in range(100):
        keep.append([seed, i] * 4)
        keep.append(str(i * seed) * 3)
        keep.append({i: str(i), "k": (i, seed)})
    gc.collect()
    total = 0
    for i in range(100):
        total += sum(keep[3 * i]) + len(keep[3 * i + 1]) + len(keep[3 * i + 2][i])
    return total


def run(name, fn):
    for seed in (1, 2):
        try:
            fn()
            outcome = "returned"
        except RuntimeError as e:
            outcome = "RuntimeError: " + str(e)
        print(name, outcome, churn(seed))


class SelfGet:
    pass


self_get = SelfGet()
SelfGet.__get__ = self_get
SelfGet.x = self_get


def deep_bases():
    A = type("A", (), {})
    for i in range(3000):
        A = type("A", (A, object), {})
    return A().missing_attribute


def chain(wrap):
    it = iter([1, 2])
    for i in range(5000):
        it = wrap(it)
    return next(it)


def nested_tuple(depth):
    t = ()
    for i in range(depth):
        t = (t,)
    return t


def nested_frozenset(depth):
    f = frozenset()
    for i in range(depth):
        f = frozenset([f])
    return f


for name, fn in [
    ("descriptor as its own __get__", lambda: self_get.x),
    ("deep chain of multiple bases", deep_bases),
    ("map chain", lambda: chain(lambda it: map(abs, it))),
    ("filter chain", lambda: chain(lambda it: filter(None, it))),
    ("zip chain", lambda: chain(zip)),
    ("enumerate chain", lambda: chain(enumerate)),
    ("hash of a nested tuple", lambda: hash(nested_tuple(5000))),
    ("nested frozenset", lambda: nested_frozenset(5000)),
]:
    run(name, fn)


# The same object each time, its traceback and chain reset for each raise.
# (Generator frames live in the heap: this recursion ends at the machine
# stack's check, not on the value stack.)
def recurse():
    yield from recurse()


errors = []
for i in range(2):
    try:
        next(recurse())
    except RuntimeError as e:
        errors.append(e)
print(errors[0] is errors[1], errors[0].args)
try:
    next(recurse())
except RuntimeError as e:
    try:
        next(recurse())
    except RuntimeError as e2:
        print(e2 is e, e2.__context__)
