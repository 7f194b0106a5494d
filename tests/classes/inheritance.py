# Class relationships: isinstance/issubclass with tuples, multiple
# inheritance with mixins, method resolution through several bases, super()
# along a chain and in class methods, classes made with type(), __new__
# returning other objects, and class attributes of the type objects.


class Shape:
    sides = 0
    instances = 0

    def __init__(self, name):
        self.name = name
        Shape.instances += 1

    def area(self):
        raise NotImplementedError("area of " + self.name)

    def describe(self):
        return "%s with %d sides, area %s" % (self.name, self.sides, self.area())

    @classmethod
    def unit(cls):
        return cls(1)

    @classmethod
    def kind(cls):
        return cls.__name__.lower()


class Rect(Shape):
    sides = 4

    def __init__(self, w, h=None):
        super().__init__("rect")
        self.w = w
        self.h = w if h is None else h

    def area(self):
        return self.w * self.h


class Square(Rect):
    def __init__(self, s):
        super().__init__(s, s)
        self.name = "square"

    @classmethod
    def kind(cls):
        return "special " + super().kind()


class Triangle(Shape):
    sides = 3

    def __init__(self, b, h=2):
        super().__init__("triangle")
        self.b, self.h = b, h

    def area(self):
        return self.b * self.h // 2


shapes = [Rect(2, 3), Square(4), Triangle(6), Square.unit(), Rect.unit(), Triangle.unit()]
for s in shapes:
    print(s.describe(), s.kind(), type(s).kind())
print(Shape.instances, Square.kind(), Shape.kind())
try:
    Shape("blob").describe()
except NotImplementedError as e:
    print("NotImplementedError", e)

print([isinstance(s, Rect) for s in shapes])
print([isinstance(s, (Triangle, Square)) for s in shapes])
print(isinstance(shapes[0], (int, str)), isinstance(shapes[0], ()), isinstance(3, (str, int)))
print(issubclass(Square, Rect), issubclass(Square, Shape), issubclass(Rect, Square), issubclass(Square, Square))
print(issubclass(Square, (Triangle, Rect)), issubclass(Triangle, (Rect, Square)), issubclass(Square, object))
print(issubclass(int, object), isinstance(None, object), isinstance(True, bool), isinstance(1, bool))
print(issubclass(KeyError, LookupError), issubclass(KeyError, (ValueError, IndexError)), isinstance(Square, type))
for bad in (lambda: issubclass(3, int), lambda: issubclass(Square, 3), lambda: isinstance(3, 4)):
    try:
        bad()
    except TypeError:
        print("TypeError")


# ---- mixins -------------------------------------------------------------------------


class JsonMixin:
    def to_json(self):
        items = sorted(self.fields().items())
        return "{" + ", ".join('"%s": %s' % (k, self._json(v)) for k, v in items) + "}"

    @staticmethod
    def _json(v):
        if isinstance(v, str):
            return '"%s"' % v
        if v is None:
            return "null"
        if isinstance(v, bool):
            return "true" if v else "false"
        return str(v)


class CompareMixin:
    def _key(self):
        return tuple(sorted(self.fields().items()))

    def __eq__(self, o):
        return type(self) is type(o) and self._key() == o._key()

    def __lt__(self, o):
        return self._key() < o._key()

    def __hash__(self):
        return hash(self._key())


class Record:
    def __init__(self, **kw):
        self._data = kw

    def fields(self):
        return dict(self._data)

    def __repr__(self):
        return "%s(%s)" % (type(self).__name__, ", ".join("%s=%r" % kv for kv in sorted(self._data.items())))


class User(JsonMixin, CompareMixin, Record):
    pass


class Admin(User):
    def fields(self):
        f = super().fields()
        f["admin"] = True
        return f


u1 = User(name="ann", age=30)
u2 = User(age=30, name="ann")
u3 = User(name="bob", age=25, email=None)
ad = Admin(name="root", age=99)
print(u1.to_json(), u3.to_json(), ad.to_json())
print(u1 == u2, u1 == u3, u1 != u3, u1 == ad, len({u1, u2, u3}), sorted([u3, u1]))
print(isinstance(ad, (JsonMixin,)), isinstance(ad, CompareMixin), issubclass(Admin, Record), issubclass(Record, User))
print([c.__name__ for c in User.__bases__], [c.__name__ for c in Admin.__bases__], Record.__bases__ == (object,))


class A:
    def who(self):
        return "A"

    def chain(self):
        return ["A"]


class B(A):
    def who(self):
        return "B"

    def chain(self):
        return ["B"] + super().chain()


class C:
    def who(self):
        return "C"

    def only_c(self):
        return "only in C"

    def chain(self):
        return ["C"]


class D(B, C):
    def chain(self):
        return ["D"] + super().chain()


d = D()
# the first base's ancestry is searched before the second base
print(d.who(), d.only_c(), d.chain(), isinstance(d, A), isinstance(d, C), issubclass(D, (C,)))


class Logger:
    def __init__(self):
        self.log = []

    def record(self, msg):
        self.log.append(msg)


class Engine:
    def __init__(self, power):
        self.power = power

    def start(self):
        return "engine %d started" % self.power


class Car(Logger, Engine):
    def __init__(self, power, model):
        # each base initialised explicitly
        Logger.__init__(self)
        Engine.__init__(self, power)
        self.model = model

    def start(self):
        msg = super().start()
        self.record(msg)
        return self.model + ": " + msg


car = Car(150, "roadster")
print(car.start(), car.log, car.power, car.model)


# ---- classes made at run time ----------------------------------------------------------


def make_point_class(name, fields):
    def __init__(self, *values):
        for f, v in zip(fields, values):
            setattr(self, f, v)

    def __repr__(self):
        return name + "(" + ", ".join("%s=%r" % (f, getattr(self, f)) for f in fields) + ")"

    return type(name, (), {"__init__": __init__, "__repr__": __repr__, "fields": fields})


P2 = make_point_class("P2", ("x", "y"))
P3 = type("P3", (P2,), {"fields": ("x", "y", "z"), "dims": 3})
print(P2(1, 2), P3(1, 2, 3), P3.dims, P3.__name__, P3.__bases__[0] is P2, type(P3(0, 0, 0)) is P3)
print(isinstance(P3(1, 2, 3), P2), type(P2) is type, type(type), type(5) is int, type("s").__name__)
Counter = type("Counter", (object,), {"n": 0, "inc": lambda self: self.n + 1})
print(Counter().inc(), Counter.n, type(Counter()).__name__)
for bad in (lambda: type("X", [object], {}), lambda: type("X", (5,), {}), lambda: type("X", (), [])):
    try:
        bad()
    except TypeError:
        print("TypeError")


# ---- __new__ ---------------------------------------------------------------------------


class Singleton:
    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = super().__new__(cls)
            cls._instance.count = 0
        return cls._instance

    def __init__(self):
        self.count += 1  # __init__ runs on every call that returns an instance


s1 = Singleton()
s2 = Singleton()
print(s1 is s2, s1.count)


class Interned:
    _pool = {}

    def __new__(cls, key):
        obj = cls._pool.get(key)
        if obj is None:
            obj = object.__new__(cls)
            obj.key = key
            cls._pool[key] = obj
        return obj


print(Interned("a") is Interned("a"), Interned("a") is Interned("b"), len(Interned._pool), Interned("b").key)


class Number:
    """__new__ handing back objects of other types: __init__ is then not run."""

    inits = 0

    def __new__(cls, v):
        if isinstance(v, str):
            return int(v)
        if v is None:
            return None
        if v < 0:
            return [v]
        return super().__new__(cls)

    def __init__(self, v):
        Number.inits += 1
        self.v = v


for arg in ("12", None, -3, 7):
    r = Number(arg)
    print(repr(r) if not isinstance(r, Number) else "Number(%d)" % r.v, type(r).__name__, Number.inits)


class Base:
    def __new__(cls, *args):
        obj = super().__new__(cls)
        obj.created_by = cls.__name__
        obj.args = args
        return obj


class Child(Base):
    def __init__(self, a, b=0):
        self.total = a + b


ch = Child(1, 2)
print(ch.created_by, ch.args, ch.total, type(ch).__name__)


class Factory:
    registry = {}

    def __new__(cls, kind, *args):
        target = Factory.registry.get(kind)
        if target is None:
            raise ValueError("unknown kind " + kind)
        return target(*args)

    @classmethod
    def register(cls, kind):
        def deco(k):
            cls.registry[kind] = k
            return k
        return deco


@Factory.register("sq")
class Sq:
    def __init__(self, n):
        self.n = n * n


@Factory.register("neg")
class Neg:
    def __init__(self, n):
        self.n = -n


print(Factory("sq", 5).n, Factory("neg", 2).n, type(Factory("sq", 1)).__name__)
try:
    Factory("cube", 2)
except ValueError as e:
    print(e)


# ---- attributes of classes and instances -------------------------------------------------


class Meta:
    """class docstring"""
    x = 1

    def method(self):
        return self.x


obj = Meta()
print(obj.__class__ is Meta, obj.__class__.__name__, Meta.__name__, "x" in Meta.__dict__, "method" in Meta.__dict__)
print(obj.__dict__, Meta().method(), Meta.method(obj), type(obj).method(obj))
obj.y = 2
print(obj.__dict__, sorted(k for k in Meta.__dict__ if not k.startswith("__")))
Meta.z = 3
print(obj.z, Meta.z, hasattr(obj, "z"), hasattr(Meta, "y"))
del Meta.z
print(hasattr(obj, "z"), getattr(Meta, "z", "gone"))
Meta.method2 = lambda self: self.x * 10
print(obj.method2())
try:
    Meta.missing
except AttributeError:
    print("AttributeError on class")
try:
    del Meta.missing
except AttributeError:
    print("AttributeError deleting from class")
try:
    int.new_attr = 5
except (AttributeError, TypeError):
    print("native types refuse new attributes")
