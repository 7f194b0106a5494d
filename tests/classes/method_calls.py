# Method calls and attribute stores on instances: a member of the instance
# shadows a method of the class, methods come from the class and its bases,
# and classes with properties, __setattr__ or descriptors keep their rules.


class Base:
    def where(self):
        return "Base.where"

    def shared(self):
        return "Base.shared"


class Point(Base):
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def norm1(self):
        return abs(self.x) + abs(self.y)

    def shared(self):
        return "Point.shared"

    @staticmethod
    def static(a):
        return ("static", a)

    @classmethod
    def klass(cls, a):
        return (cls.__name__, a)


p = Point(3, -4)
print(p.norm1(), p.where(), p.shared(), p.static(1), p.klass(2))
p.norm1 = lambda: "instance member"
print(p.norm1(), Point(1, 1).norm1())
del p.norm1
print(p.norm1())
Point.norm1 = lambda self: "replaced in the class"
print(p.norm1())
p.x = 10
p.z = "new"
print(p.x, p.y, p.z, sorted(p.__dict__))
print(p.__class__.__name__)


class Guarded:
    def __init__(self):
        self.log = []
        self.value = 1

    def __setattr__(self, name, value):
        if name != "log":
            self.log.append(name)
        object.__setattr__(self, name, value)


g = Guarded()
g.value = 2
g.other = 3
print(g.log, g.value, g.other)


class WithProperty:
    def __init__(self):
        self._v = 0

    @property
    def v(self):
        return self._v * 10

    @v.setter
    def v(self, value):
        self._v = value + 1


w = WithProperty()
w.v = 4
print(w.v, w._v)


class Descriptor:
    def __get__(self, obj, owner):
        return "got"

    def __set__(self, obj, value):
        print("set", value)


class UsesDescriptor:
    d = Descriptor()


u = UsesDescriptor()
u.d = 5
print(u.d)


class Counter:
    def __init__(self):
        self.n = 0

    def tick(self):
        self.n += 1
        return self


c = Counter()
for _ in range(5):
    c.tick().tick()
print(c.n)


class NoMethod:
    pass


try:
    NoMethod().missing()
except AttributeError:
    print("AttributeError")


# Methods and class attributes found along the bases.
class A:
    kind = "A"
    limit = 10
    table = (1, 2)

    def who(self):
        return "A.who"

    def twice(self):
        return self.who() + "+" + self.who()


class B(A):
    kind = "B"

    def who(self):
        return "B.who"


class C(B):
    pass


c3 = C()
print(c3.who(), c3.twice(), c3.kind, c3.limit, c3.table)
c3.limit = 5
print(c3.limit, C().limit)
A.limit = 11
B.who = lambda self: "B.who replaced"
print(C().limit, c3.who(), c3.twice())
del B.who
print(c3.who())


class WithWrappers(A):
    length = len
    stat = staticmethod(lambda: "static")
    klass = classmethod(lambda cls: cls.__name__)

    @property
    def prop(self):
        return "property"


ww = WithWrappers()
print(ww.length([1, 2, 3]), ww.stat(), ww.klass(), ww.prop, ww.kind)


class Left:
    def side(self):
        return "Left"


class Right:
    def side(self):
        return "Right"

    def only_right(self):
        return "only Right"


class Both(Left, Right):
    pass


print(Both().side(), Both().only_right())


class MyList(list):
    def total(self):
        return sum(self)


m = MyList([1, 2, 3])
m.append(4)
print(m.total(), len(m))


class Fallback:
    present = 1

    def __getattr__(self, name):
        return "fallback " + name


f = Fallback()
print(f.present, f.absent)


# Methods found along the bases are looked up again after every change to
# the classes of the chain, and classes made anew each time stay apart.
class A:
    def m(self):
        return "A.m"


class B(A):
    pass


class C(B):
    pass


c = C()
print([c.m() for _ in range(2)])
B.m = lambda self: "B.m added"
print([c.m() for _ in range(2)])
C.m = lambda self: "C.m added"
print([c.m() for _ in range(2)])
del C.m
del B.m
print([c.m() for _ in range(2)])
A.m = lambda self: "A.m replaced"
print([c.m() for _ in range(2)])
def make_class(tag):
    class K:
        def who(self):
            return tag
    return K


print([make_class(i)().who() for i in range(5)])


class WithNew:
    def __new__(cls):
        return "from __new__"


class Later:
    def __init__(self):
        self.v = 1


print(Later().v, WithNew())
Later.__new__ = lambda cls: "new added later"
print(Later())


# Operators defined along the bases, changed after use.
class Num:
    def __init__(self, v):
        self.v = v

    def __add__(self, other):
        return Num(self.v + other.v)


class SubNum(Num):
    pass


a, b = SubNum(1), SubNum(2)
print((a + b).v, (a + b).v)
SubNum.__add__ = lambda self, other: Num(self.v * 100 + other.v)
print((a + b).v)
del SubNum.__add__
print((a + b).v)
try:
    a - b
except TypeError:
    print("TypeError")
