# math functions whose results are exact or special values, and the domain
# errors: the same output as CPython's.
import math

inf = float("inf")
nan = float("nan")


def show(label, f, *args):
    try:
        r = f(*args)
    except Exception as e:
        r = "%s: %s" % (type(e).__name__, e)
    print(label, args, r)


print("-- to integers")
for x in (2.5, -2.5, 0.5, -0.5, 3.0, -0.0, 7, -3, True, False, 1.75, -1023.25, 2 ** 70, -(2 ** 80)):
    print(math.floor(x), math.ceil(x), math.trunc(x), type(math.floor(x)).__name__)
# Ints come back whole, beyond the float precision too.
for x in (10 ** 20, -(2 ** 62) - 1, 2 ** 64 + 1, 2 ** 24 + 1, -(2 ** 30), 2 ** 30 - 1):
    print(math.floor(x) == x, math.ceil(x) == x, math.trunc(x) == x)

print("-- exponent and parts")
for x in (8.0, 0.3125, -5.0, 0.0, -0.0, 1, -6.75, 1000.0, 96.0, inf, -inf, nan):
    print(x, math.frexp(x), math.modf(x))
# Far ends of the float range.
print(math.frexp(2 ** -140), math.frexp(-3 * 2 ** 100), math.modf(3 * 2 ** 100) == (0.0, 3 * 2 ** 100))
for x, n in ((0.75, 4), (3, -2), (-1.5, 10), (1, 0), (0.0, 100), (-0.0, -5), (inf, -3), (5, True)):
    show("ldexp", math.ldexp, x, n)

print("-- signs")
for x, y in ((3, -0.0), (-2, 1), (0.0, -1), (inf, -1), (1, nan), (-0.0, 0.0), (2.5, -inf)):
    print(x, y, math.copysign(x, y), math.fabs(x))

print("-- remainders")
for x, y in ((7, 3), (-7, 3), (7, -3), (5.5, 2), (1, inf), (-0.0, 1), (-1, -inf), (2 ** 60, 3),
             (6, 0.75), (-6, 0.75), (0.0, -3)):
    show("fmod", math.fmod, x, y)

print("-- classification")
for x in (0, 1, -1.5, inf, -inf, nan, 2 ** 100, True, -0.0):
    print(x, math.isfinite(x), math.isinf(x), math.isnan(x))

print("-- exact results")
show("sqrt", math.sqrt, 16)
show("sqrt", math.sqrt, 0.25)
show("sqrt", math.sqrt, -0.0)
show("sqrt", math.sqrt, inf)
show("sqrt", math.sqrt, nan)
for x, y in ((2, 10), (2, -2), (-2, 3), (0, 0), (nan, 0), (1, nan), (inf, -1), (-inf, 3), (-inf, 2),
             (0.5, inf), (2, -inf), (-1, inf), (-0.0, 3), (0.0, 5), (4, 0.5), (nan, 1)):
    show("pow", math.pow, x, y)
for name, x in (("exp", 0), ("exp", -inf), ("exp", inf), ("exp", nan), ("log", 1), ("log", inf),
                ("log", nan), ("sin", 0), ("sin", -0.0), ("sin", nan), ("cos", 0), ("tan", -0.0),
                ("asin", 0), ("asin", -0.0), ("acos", 1), ("atan", 0), ("atan", -0.0), ("degrees", 0),
                ("radians", -0.0)):
    show(name, getattr(math, name), x)
show("log", math.log, 8, 2)
show("log", math.log, 1, 10)
show("log", math.log, 4, 0.5)
for y, x in ((0, 1), (-0.0, 1), (0, 2), (nan, 1), (1, nan)):
    show("atan2", math.atan2, y, x)

print("-- domain errors")
for name, args in (("sqrt", (-1,)), ("sqrt", (-inf,)), ("log", (0,)), ("log", (-1,)), ("log", (-inf,)),
                   ("log", (10, -2)), ("log", (10, 0)), ("log", (0, 10)), ("log", (-0.0,)), ("acos", (2,)),
                   ("asin", (-1.5,)), ("acos", (inf,)), ("sin", (inf,)), ("cos", (-inf,)), ("tan", (inf,)),
                   ("fmod", (1, 0)), ("fmod", (inf, 1)), ("fmod", (-inf, inf)), ("pow", (0, -1)),
                   ("pow", (-8, 0.5)), ("pow", (-0.0, -2.5)), ("pow", (-2, 0.25))):
    show(name, getattr(math, name), *args)

print("-- argument types")
for name, args in (("sqrt", ("x",)), ("floor", (None,)), ("ldexp", (1, 1.5)), ("pow", (2, [])),
                   ("atan2", ("1", 1)), ("isnan", ("nan",)), ("frexp", (b"1",)), ("log", (8, "2"))):
    try:
        getattr(math, name)(*args)
    except TypeError:
        print(name, "TypeError")
