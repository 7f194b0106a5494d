# Decorators and closures: wrappers that count calls, check arguments,
# memoise and retry, decorator factories with parameters, stacked
# decorators, a registry filled by a class decorator, and decorated methods.
REGISTRY = {}
CALLS = {}
CACHES = {}


def counted(fn):
    name = fn.__name__
    CALLS[name] = 0

    def wrapper(*args, **kwargs):
        CALLS[name] += 1
        return fn(*args, **kwargs)
    return wrapper


def check_ints(fn):
    def wrapper(*args):
        for a in args:
            if not isinstance(a, int):
                raise TypeError("ints only")
        return fn(*args)
    return wrapper


def clamp(lo, hi):
    def decorate(fn):
        def wrapper(*args):
            v = fn(*args)
            return lo if v < lo else hi if v > hi else v
        return wrapper
    return decorate


def memo(fn):
    cache = {}

    def wrapper(*args):
        v = cache.get(args)
        if v is None:
            v = cache[args] = fn(*args)
        return v
    CACHES[fn.__name__] = cache
    return wrapper


def retry(times):
    def decorate(fn):
        def wrapper(*args):
            last = None
            for _ in range(times):
                try:
                    return fn(*args)
                except ValueError as e:
                    last = e
            return -1
        return wrapper
    return decorate


def register(kind):
    def decorate(cls):
        REGISTRY[kind] = cls
        return cls
    return decorate


@counted
@check_ints
def add(a, b):
    return a + b


@clamp(0, 1000)
@counted
def scale(x, k=3):
    return x * k - 7


@memo
def grid_paths(x, y):
    if x == 0 or y == 0:
        return 1
    return grid_paths(x - 1, y) + grid_paths(x, y - 1)


attempts = [0]


@retry(3)
def flaky(n):
    attempts[0] += 1
    if attempts[0] % 3:
        raise ValueError("try again")
    return n * 2


def logged(method):
    def wrapper(self, *args):
        self.log.append(method.__name__)
        if len(self.log) > 8:
            del self.log[0]
        return method(self, *args)
    return wrapper


@register("square")
class Square:
    def __init__(self, side):
        self.side = side
        self.log = []

    @logged
    def area(self):
        return self.side * self.side

    @logged
    def grow(self, k):
        self.side += k
        return self

    @staticmethod
    def unit():
        return Square(1)

    @classmethod
    def kind(cls):
        return cls.__name__


total = 0
for i in range(250000):
    total += add(i, i % 7)
    total += scale(i % 500)
print(total, sorted(CALLS.items()))
print(sum(grid_paths(i % 12, i % 9) for i in range(60000)) % 1000003, len(CACHES["grid_paths"]))
print(sum(flaky(i) for i in range(30000)), attempts[0])
sq = REGISTRY["square"].unit()
acc = 0
for i in range(60000):
    acc += sq.grow(1).area() % 1000
print(acc, sq.side, Square.kind(), sq.log[-2:])
try:
    add(1, "x")
except TypeError as e:
    print("refused:", e)
