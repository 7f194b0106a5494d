# Where classes in this dialect behave differently by design: the system's
# own message texts, operators without special-method names, the search
# order through several bases, super() and printing of instances with a
# native part, and what attribute access leaves out.


def err(f):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__ + ":", e)


class Thing:
    pass


class WithGt:
    def __gt__(self, o):
        return True


# ---- message texts --------------------------------------------------------------
err(lambda: Thing() + 1)
err(lambda: 1 - Thing())
err(lambda: -Thing())
err(lambda: Thing()())
err(lambda: iter(Thing()))
err(lambda: len(Thing()))
err(lambda: Thing()[0])
err(lambda: Thing().missing)
err(lambda: Thing.missing)
err(lambda: type("A", ()))
err(lambda: type("A", [object], {}))
err(lambda: issubclass(1, int))
err(lambda: isinstance(1, 2))
err(lambda: super(1, Thing()))


class BadInit:
    def __init__(self):
        return 1


err(BadInit)


class EqOnly:
    def __eq__(self, o):
        return True


err(lambda: hash(EqOnly()))
try:
    {EqOnly(): 1}
except TypeError:
    print("TypeError as a dict key")
print(hash(Thing()) != 0, "plain instances hash by identity")

# ---- operators ----------------------------------------------------------------------
# comparisons are not reflected
err(lambda: 1 < WithGt())
print(WithGt() > 1)


class InPlace:
    def __init__(self, v):
        self.v = v

    def __imul__(self, k):
        self.v *= k
        return self

    def __mul__(self, k):
        return InPlace(self.v * k)

    def __iadd__(self, k):
        self.v += k
        return self


# only += and -= have in-place methods; *= uses __mul__ (a new object)
x = InPlace(3)
y = x
x += 1
print(x is y, x.v)
x *= 2
print(x is y, x.v, y.v)


class OnlyIMul:
    def __imul__(self, k):
        return self


def imul():
    o = OnlyIMul()
    o *= 2


err(imul)

# ---- search order and super() ------------------------------------------------------------


class P:
    def name(self):
        return "P"


class Q(P):
    pass


class R(P):
    def name(self):
        return "R"


class S(Q, R):
    pass


# depth first: the whole ancestry of Q (with P) comes before R
print(S().name())


class Mixin:
    def __init__(self, *args):
        self.mixed = True
        super().__init__(*args)


class Engine:
    def __init__(self, power):
        self.power = power


class Car(Mixin, Engine):
    pass


# super() inside Mixin searches Mixin's own bases (object), not Car's others
err(lambda: Car(100))


class L(list):
    def __repr__(self):
        return "L!"


lst = L([1, 2])
# printing with str() uses the native part; repr() finds __repr__
print(str(lst), repr(lst), lst)
err(lambda: super(L, lst).__getitem__(0))


class Fault(Exception):
    def __str__(self):
        return "custom text"


f = Fault("a")
print(str(f), repr(f), repr(Fault()), repr(Fault("a", 2)))
err(lambda: super(Fault, f).__str__())
print(repr(ValueError("a")), repr(KeyError("k")), str(KeyError("k")), str(KeyError()))


class Both(Exception):
    pass


def exception_and_key_error():
    # Exception and KeyError are both native bases
    class MissingKey(Both, KeyError):
        pass


err(exception_and_key_error)


def two_natives():
    class Broken(ValueError, KeyError):
        pass


err(two_natives)


def int_and_str():
    class Broken(int, str):
        pass


err(int_and_str)

# ---- attribute access ---------------------------------------------------------------------


class Desc:
    def __get__(self, obj, owner=None):
        return "got"


class HasDesc:
    d = Desc()


# through the class a descriptor is given back as it is
print(HasDesc().d, type(HasDesc.d).__name__)


class Fallback:
    def __getattr__(self, name):
        return "fallback " + name


fb = Fallback()
print(fb.anything)
# __getattr__ is not asked for the accessor names
for name in ("__get__", "__set__", "__delete__", "__set_name__", "__setattr__", "__delattr__"):
    err(lambda: getattr(fb, name))


class Box:
    k = 1

    def __init__(self):
        self.v = 2


b = Box()
# __dict__ gives read-only copies
d = b.__dict__
err(lambda: d.__setitem__("w", 3))
print(sorted(d.items()), hasattr(b, "w"))
cd = Box.__dict__
err(lambda: cd.__setitem__("w", 3))
print(hasattr(Box, "w"))
p = property(lambda self: 1)
err(lambda: p.fget)


class Base:
    pass


class Derived(Base):
    pass


def late_setattr(self, name, value):
    pass


# a special accessor may be added only while the class has no subclass
err(lambda: setattr(Base, "__setattr__", late_setattr))


class Lonely:
    pass


Lonely.__setattr__ = lambda self, name, value: object.__setattr__(self, name, value * 2)
lo = Lonely()
lo.v = 21
print(lo.v)
err(lambda: object.__setattr__(1, "x", 2))
err(lambda: object.__delattr__(Lonely(), "missing"))
err(lambda: object.__new__(int))

# ---- iteration through __getitem__ -----------------------------------------------------


class MyIndexError(IndexError):
    pass


class Seq:
    def __init__(self, exc):
        self.exc = exc

    def __getitem__(self, i):
        if i == 2:
            raise self.exc
        return i


print(list(Seq(IndexError)))
# only exactly IndexError or StopIteration ends the iteration
err(lambda: list(Seq(MyIndexError)))

# ---- isinstance --------------------------------------------------------------------
# members of a classinfo tuple are not themselves searched as tuples
print(isinstance(1, (str, (int,))), isinstance(1, (str, int)), issubclass(Thing, (int, object)))

# ---- special methods' results -----------------------------------------------------


class StrGivesInt:
    def __str__(self):
        return 5


class IntGivesStr:
    def __int__(self):
        return "x"


class IterGivesInt:
    def __iter__(self):
        return 5


# a __str__ result is printed as it is
print(repr(str(StrGivesInt())))
err(lambda: int(IntGivesStr()))
err(lambda: list(IterGivesInt()))


class M:
    def f(self):
        return 1


print(type(M().f).__name__, type(M.f).__name__)

# ---- the native part of an instance --------------------------------------------------


class Tagged(list):
    def __init__(self, items, tag="t"):
        # super().__init__() is not called: the native part is built after
        # __init__ from the arguments of the call
        self.tag = tag


print(Tagged([1, 2]), Tagged([1, 2]).tag)
err(lambda: Tagged([1, 2], "x"))


class Eager(list):
    def __init__(self):
        self.append(1)
        super().__init__()


err(Eager)


class Shown:
    pass


class ShownChild(Shown):
    pass


err(lambda: setattr(Shown, "size", property(lambda self: 1)))
Shown.plain = 5
print(ShownChild().plain)

# ---- printed forms and integer conversion ------------------------------------------------


class Plain:
    def __index__(self):
        return 1


print(repr(Plain), str(Plain), repr(Plain()).startswith("<Plain object at "))
err(lambda: [1, 2, 3][Plain()])


class OnlyLt:
    def __init__(self, v):
        self.v = v

    def __lt__(self, o):
        return self.v < o.v


# sorted() and min() use <; max() uses > and finds no __gt__
print([o.v for o in sorted([OnlyLt(2), OnlyLt(1)])], min(OnlyLt(2), OnlyLt(1)).v)
err(lambda: max(OnlyLt(2), OnlyLt(1)))

# ---- super, staticmethod, classmethod and property objects ------------------------------


class Made:
    @classmethod
    def make(cls):
        return cls.__name__


class MadeChild(Made):
    pass


mc = MadeChild()
print(repr(super(MadeChild, mc)).startswith("<super: <class 'MadeChild'>, <MadeChild object at "))
print(super(MadeChild, MadeChild).make(), super(MadeChild, mc).make())
err(lambda: super(MadeChild, 5))
err(lambda: super(MadeChild))
err(lambda: staticmethod(1, 2))
err(lambda: classmethod())
err(lambda: property(1, 2, 3, 4, 5))
# the accessors are positional only; doc may be named and is ignored
err(lambda: property(fget=lambda s: 1))
print(type(property(None, None, None, doc="x")).__name__)

# ---- __new__ handing back an instance of a subclass ----------------------------------------


class Shape:
    def __new__(cls, sides):
        if cls is Shape and sides == 3:
            return object.__new__(Tri)
        return object.__new__(cls)

    def __init__(self, sides):
        self.sides = sides


class Tri(Shape):
    pass


# __init__ runs only when __new__ gives an instance of exactly the called class
t = Shape(3)
print(type(t).__name__, hasattr(t, "sides"), Shape(4).sides)

# the dict given to type() becomes the class's own table (it is not copied)
ns = {"a": 1}
Dyn = type("Dyn", (), ns)
ns["b"] = 2
print(Dyn.a, getattr(Dyn, "b", "absent"))


class NeverEqual:
    def __eq__(self, o):
        return False

    __hash__ = None


# an instance is not taken as equal to itself without asking its __eq__,
# also inside lists and tuples
ne = NeverEqual()
print(ne == ne, ne in [ne], [ne].count(ne), [ne] == [ne], (ne,) == (ne,))


class Guarded:
    @property
    def p(self):
        raise AttributeError("from the getter")

    def __getattr__(self, name):
        return "fallback " + name


# an AttributeError raised by a property's getter is not turned into a
# __getattr__ call
err(lambda: Guarded().p)
print(Guarded().q)


class Left:
    def __eq__(self, o):
        return "Left.__eq__"

    def __add__(self, o):
        return "Left.__add__"


class RightSub(Left):
    def __eq__(self, o):
        return "RightSub.__eq__"

    def __radd__(self, o):
        return "RightSub.__radd__"


# the left operand is always asked first, also when the right one's class
# derives from the left one's
print(Left() == RightSub(), RightSub() == Left(), Left() + RightSub())
