# Attribute machinery: descriptors (__get__/__set__/__delete__ and
# __set_name__), __getattr__ fallbacks, __setattr__/__delattr__ hooks, and
# callable instances (__call__).


class Typed:
    """A validating data descriptor that keeps its value under a private name."""

    def __init__(self, kind, default=None):
        self.kind = kind
        self.default = default
        self.name = None

    def __set_name__(self, owner, name):
        self.name = name
        self.owner = owner.__name__
        self.slot = "_" + name

    def __get__(self, obj, objtype=None):
        return getattr(obj, self.slot, self.default)

    def __set__(self, obj, value):
        if not isinstance(value, self.kind):
            raise TypeError("%s must be %s" % (self.name, self.kind.__name__))
        setattr(obj, self.slot, value)

    def __delete__(self, obj):
        if not hasattr(obj, self.slot):
            raise AttributeError(self.name)
        delattr(obj, self.slot)


class Clamped(Typed):
    def __init__(self, lo, hi):
        super().__init__(int, lo)
        self.lo, self.hi = lo, hi

    def __set__(self, obj, value):
        super().__set__(obj, max(self.lo, min(self.hi, value)))


class Sensor:
    name = Typed(str, "unnamed")
    reading = Typed(int, 0)
    gain = Clamped(1, 8)

    def __init__(self, name=None):
        if name is not None:
            self.name = name


s = Sensor("thermo")
print(s.name, s.reading, s.gain, s._name)
s.reading = 42
s.gain = 20
print(s.reading, s._reading, s.gain)
s.gain = -3
print(s.gain)
try:
    s.reading = "high"
except TypeError as e:
    print("TypeError:", e)
del s.reading
print(s.reading, hasattr(s, "_reading"))
try:
    del s.reading
except AttributeError as e:
    print("AttributeError:", e)
print(Sensor().name, Sensor().gain)
# __set_name__ ran once per attribute with the class and the attribute name
d = Sensor.__dict__
print(d["name"].name, d["reading"].slot, d["gain"].owner, d["gain"].name)


class Counted:
    """A non-data descriptor (only __get__): computes on every access."""

    def __init__(self):
        self.calls = 0

    def __get__(self, obj, objtype=None):
        self.calls += 1
        return self.calls * 10


class UsesCounted:
    tick = Counted()


u = UsesCounted()
print(u.tick, u.tick, u.tick, UsesCounted.__dict__["tick"].calls)


class SetNameLog:
    log = []

    def __init__(self, tag):
        self.tag = tag

    def __set_name__(self, owner, name):
        SetNameLog.log.append((self.tag, owner.__name__, name))


class Holder:
    first = SetNameLog("a")
    plain = 5
    second = SetNameLog("b")


print(sorted(SetNameLog.log))


# ---- __getattr__ --------------------------------------------------------------


class Config:
    defaults = {"port": 80, "host": "localhost"}

    def __init__(self, **kw):
        self.values = dict(kw)
        self.misses = []

    def __getattr__(self, name):
        # only reached when normal lookup fails
        self.misses.append(name)
        if name in self.values:
            return self.values[name]
        if name in Config.defaults:
            return Config.defaults[name]
        raise AttributeError(name)


c = Config(port=8080, debug=True)
print(c.port, c.host, c.debug, c.values["port"], c.misses)
print(hasattr(c, "timeout"), getattr(c, "timeout", 30), c.misses[-2:])
try:
    c.timeout
except AttributeError as e:
    print("AttributeError", e)
c.host = "example"  # an instance attribute now: __getattr__ not consulted
print(c.host, c.misses.count("host"))


class Proxy:
    """Forwards every unknown attribute to a wrapped object."""

    def __init__(self, target):
        self._target = target
        self._log = []

    def __getattr__(self, name):
        self._log.append(name)
        return getattr(self._target, name)


p = Proxy([3, 1, 2])
p.append(0)
p.sort()
print(p._target, p.count(1), p.index(3), p._log)
try:
    p.no_such_method
except AttributeError:
    print("forwarded AttributeError")


class Lazy:
    def __getattr__(self, name):
        if name.startswith("calc_"):
            value = len(name)
            setattr(self, name, value)  # cached: the next load finds it directly
            return value
        raise AttributeError(name)


lz = Lazy()
print(lz.calc_abc, lz.calc_abc, "calc_abc" in lz.__dict__, hasattr(lz, "other"))


# ---- __setattr__ and __delattr__ ------------------------------------------------------


class Frozen:
    def __init__(self, **kw):
        for k, v in kw.items():
            super().__setattr__(k, v)
        super().__setattr__("_frozen", True)

    def __setattr__(self, name, value):
        if getattr(self, "_frozen", False):
            raise AttributeError("frozen: " + name)
        super().__setattr__(name, value)

    def __delattr__(self, name):
        raise AttributeError("frozen: can't delete " + name)


f = Frozen(x=1, y=2)
print(f.x, f.y, f._frozen)
for action in (lambda: setattr(f, "x", 5), lambda: setattr(f, "z", 0), lambda: delattr(f, "x")):
    try:
        action()
    except AttributeError as e:
        print("AttributeError", e)
print(f.x, hasattr(f, "z"))


class Recorder:
    def __init__(self):
        object.__setattr__(self, "events", [])

    def __setattr__(self, name, value):
        self.events.append("set " + name)
        object.__setattr__(self, name, value.upper() if isinstance(value, str) else value)

    def __delattr__(self, name):
        self.events.append("del " + name)
        object.__delattr__(self, name)


r = Recorder()
r.a = "hello"
r.b = 3
r.a = "again"
del r.b
print(r.a, hasattr(r, "b"), r.events)
try:
    del r.nothing
except AttributeError:
    print("del of a missing attribute raises AttributeError")
print(r.events[-1])


class Point:
    __fields = ("x", "y")

    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __setattr__(self, name, value):
        if name not in Point.__fields:
            raise AttributeError("Point has no field " + name)
        super().__setattr__(name, int(value))


pt = Point(1.9, "7")
print(pt.x, pt.y)
try:
    pt.z = 1
except AttributeError as e:
    print(e)


class Base:
    def __setattr__(self, name, value):
        super().__setattr__(name, ("base", value))


class Derived(Base):
    def __setattr__(self, name, value):
        super().__setattr__(name, ("derived", value))


dv = Derived()
dv.v = 1
print(dv.v)


# ---- __call__ -----------------------------------------------------------------


class Adder:
    def __init__(self, n):
        self.n = n
        self.calls = 0

    def __call__(self, x, *more, scale=1, **opts):
        self.calls += 1
        total = (self.n + x + sum(more)) * scale
        if opts.get("neg"):
            total = -total
        return total


add5 = Adder(5)
print(add5(1), add5(1, 2, 3), add5(1, scale=10), add5(0, neg=True), add5.calls)
print(list(map(add5, [1, 2, 3])), sorted([3, 1, 2], key=Adder(0)), callable(add5), callable(Adder))
print(add5(*[1, 2], **{"scale": 2}))


class Memo:
    def __init__(self, fn):
        self.fn = fn
        self.cache = {}

    def __call__(self, n):
        if n not in self.cache:
            self.cache[n] = self.fn(n)
        return self.cache[n]


@Memo
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


print(fib(12), len(fib.cache), type(fib).__name__)
# filling the cache bottom-up keeps the recursion shallow
print([fib(i) for i in range(13, 61)][-1], len(fib.cache))


class Pipeline:
    def __init__(self, *steps):
        self.steps = steps

    def __call__(self, value):
        for step in self.steps:
            value = step(value)
        return value

    def __or__(self, other):
        return Pipeline(*(self.steps + (other,)))


pipe = Pipeline(str.strip) | str.upper | (lambda s: s + "!")
print(pipe("  hi there  "), Pipeline()(5))


class NotCallable:
    pass


try:
    NotCallable()()
except TypeError:
    print("TypeError: not callable")
print(callable(NotCallable()), callable(print), callable(lambda: 0), callable(3))


class Probe:
    @property
    def broken(self):
        raise ValueError("sensor offline")

    @property
    def missing(self):
        raise AttributeError("not wired")


pr = Probe()
# hasattr swallows only AttributeError
print(hasattr(pr, "missing"), getattr(pr, "missing", "default"))
try:
    hasattr(pr, "broken")
except ValueError as e:
    print("ValueError", e)
try:
    getattr(pr, "broken", None)
except ValueError as e:
    print("ValueError from getattr with default", e)


# accessors defined in a base class keep working for instances of subclasses
class Stored:
    def __set_name__(self, owner, name):
        self.name = name

    def __get__(self, obj, owner=None):
        return getattr(obj, "_" + self.name, 0)

    def __set__(self, obj, v):
        object.__setattr__(obj, "_" + self.name, v)


class HasStored:
    x = Stored()


class SubStored(HasStored):
    y = 5


class SubSubStored(SubStored):
    def __init__(self):
        self.x = 7


ss = SubStored()
ss.x = 3
print(ss.x, ss._x, ss.y, SubSubStored().x, SubSubStored()._x)


class Doubling:
    def __setattr__(self, n, v):
        object.__setattr__(self, n, v * 2)


class DoublingChild(Doubling):
    pass


class DoublingGrandchild(DoublingChild):
    def __setattr__(self, n, v):
        super().__setattr__(n, v + 1)


dc, dg = DoublingChild(), DoublingGrandchild()
dc.a = 2
dg.a = 2
print(dc.a, dg.a)


class PBase:
    @property
    def v(self):
        return 1


class PMid(PBase):
    pass


class PTop(PMid):
    @property
    def v(self):
        return super().v + 10


print(PTop().v, PMid().v)
try:
    PMid().v = 3
except AttributeError:
    print("inherited read-only property")
