# Class statements: inheritance, super(), properties and special methods.
class Base:
    tag = "base"

    def __init__(self, x):
        self.x = x

    def describe(self):
        return "%s(%d)" % (self.tag, self.x)

    @classmethod
    def make(cls, x):
        return cls(x)

    @staticmethod
    def twice(v):
        return 2 * v


class Child(Base):
    tag = "child"

    def __init__(self, x, y):
        super().__init__(x)
        self.y = y

    def describe(self):
        return super().describe() + "+" + str(self.y)

    @property
    def total(self):
        return self.x + self.y

    @total.setter
    def total(self, v):
        self.y = v - self.x


c = Child(1, 2)
print(c.describe(), c.total, Child.twice(4), isinstance(c, Base), issubclass(Child, Base))
c.total = 10
print(c.y, Base.make(5).describe(), type(Base.make(5)).__name__)


class Vec:
    def __init__(self, x, y):
        self.x, self.y = x, y

    def __add__(self, o):
        return Vec(self.x + o.x, self.y + o.y)

    def __mul__(self, k):
        return Vec(self.x * k, self.y * k)

    __rmul__ = __mul__

    def __eq__(self, o):
        return isinstance(o, Vec) and (self.x, self.y) == (o.x, o.y)

    def __hash__(self):
        return hash((self.x, self.y))

    def __repr__(self):
        return "Vec(%r, %r)" % (self.x, self.y)

    def __len__(self):
        return 2

    def __getitem__(self, i):
        return (self.x, self.y)[i]

    def __iter__(self):
        yield self.x
        yield self.y

    def __bool__(self):
        return bool(self.x or self.y)

    def __lt__(self, o):
        return (self.x, self.y) < (o.x, o.y)


v = Vec(1, 2) + Vec(3, 4)
print(v, v * 2, 3 * v, v == Vec(4, 6), len(v), v[1], list(v), bool(Vec(0, 0)))
print(sorted([Vec(2, 1), Vec(1, 5), Vec(1, 2)]), {Vec(1, 1): "a"}[Vec(1, 1)])


class MyList(list):
    def total(self):
        return sum(self)


m = MyList([1, 2, 3])
m.append(4)
print(m, m.total(), len(m), isinstance(m, list))


class AppError(Exception):
    def __init__(self, code):
        super().__init__("failed", code)
        self.code = code


try:
    raise AppError(7)
except Exception as e:
    print(type(e).__name__, e.code, e.args)


class Managed:
    def __enter__(self):
        print("enter")
        return self

    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None)
        return True


with Managed():
    raise ValueError("swallowed")
print("after")
