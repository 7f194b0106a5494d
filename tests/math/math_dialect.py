# What the math module does differently from CPython's: single-precision
# values in the value word, the domain check in place of range errors, the
# float conversion of every argument, and the messages of the dialect.
import array
import math


def bits(x):
    """The 32 bits of a float as it reads back from the value word."""
    return "%08x" % int.from_bytes(bytes(array.array("f", [x])), "little")


def show(expr):
    try:
        r = eval(expr)
    except Exception as e:
        r = "%s: %s" % (type(e).__name__, e)
    print(expr, "->", r)


print("-- constants read back through the value word")
print(bits(math.pi), bits(math.e), repr(math.pi), repr(math.e))
print(math.pi == 3.1415925025939941, math.e == 2.7182819843292236)
print(bits(math.degrees(math.pi)), math.degrees(math.pi) == 179.99998474121094)
print(bits(math.degrees(1)), bits(math.radians(1)), bits(math.radians(180)))

print("-- single-precision results")
for expr in ("math.sqrt(2)", "math.exp(1)", "math.log(10)", "math.sin(1)", "math.cos(1)",
             "math.tan(1)", "math.atan(float('inf'))", "math.asin(1)", "math.acos(-1)",
             "math.atan2(0.0, -0.0)", "math.atan2(-1, -1)", "math.pow(2, 0.5)", "math.log(1000, 10)",
             "math.fmod(1e30, 7)", "math.exp(-100)", "math.exp(-104)"):
    print(expr, "->", eval(expr), bits(eval(expr)))

print("-- a finite argument with an infinite result is a domain error")
for expr in ("math.exp(89)", "math.exp(200)", "math.pow(10, 100)", "math.pow(2, 128)",
             "math.pow(-2, 129)", "math.pow(0.0, -1)", "math.exp(float('inf'))", "math.pow(float('inf'), 2)",
             "math.log(10, 1)", "math.log(10, 1.0)"):
    show(expr)

print("-- no range errors: results that are not floats")
for expr in ("math.ldexp(1, 200)", "math.ldexp(-1, 128)", "math.ldexp(1, -200)", "math.ldexp(1, -149)",
             "math.exp(-200)", "math.pow(10, -50)", "math.isinf(3.5e38)", "math.isfinite(1e39)"):
    show(expr)

print("-- arguments convert to float")
for expr in ("math.sqrt(10 ** 40)", "math.exp(10 ** 40)", "math.fabs(2 ** 24 + 1)", "math.floor(2 ** 24 + 1.0)",
             "math.fabs(-(2 ** 30))", "math.isinf(10 ** 39)", "math.ldexp(1, 10 ** 20)"):
    show(expr)

print("-- messages")
for expr in ("math.floor(float('inf'))", "math.ceil(float('-inf'))", "math.trunc(float('nan'))",
             "math.sqrt('x')", "math.pow(2, None)", "math.ldexp(1.0, 2.5)", "math.sqrt()", "math.sqrt(1, 2)",
             "math.log()", "math.log(1, 2, 3)", "math.atan2(1)"):
    show(expr)

print("-- the names")
print(sorted(n for n in dir(math) if not n.startswith("_")))
print([n for n in ("tau", "inf", "nan", "hypot", "isclose", "gcd", "factorial", "log2", "log10", "exp2",
                   "expm1", "log1p", "sinh", "erf", "gamma", "lgamma", "dist", "prod", "comb")
       if hasattr(math, n)])
