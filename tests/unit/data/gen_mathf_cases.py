#!/usr/bin/env python3
"""Writes mathf_cases.inc: arguments of the single-precision maths library
(lib/mathf) with the results it must give.

The expected result is CPython's double-precision result rounded once to
float32. Where CPython raises instead of returning a value (a pole, a domain
error, an overflow), the expected value is the IEEE one the library gives:
NaN outside a domain, a signed infinity at a pole or on overflow. A case is
exact (flag 1) when the operation itself is exact or when the double result
is a float32 value (including zeros, infinities and NaN); the other results
may be one unit in the last place from the expected float.

Arguments: the edge cases of every float function (zeros, subnormals, the
float limits, infinities, NaN), the edges of each function's domain,
arguments of the trigonometric functions as close to multiples of pi/2 as
floats get (found with continued fractions of 2^k/pi), and spreads of
arguments drawn by a fixed-seed generator.

Run: /usr/bin/python3 gen_mathf_cases.py > mathf_cases.inc
"""
import math
import random
import struct
from fractions import Fraction

INF = math.inf
NAN = math.nan
FLT_MAX = 3.4028234663852886e38
MIN_SUB = 1.401298464324817e-45
MAX_SUB = 1.1754942106924411e-38
MIN_NORMAL = 1.1754943508222875e-38

EXACT_FUNCS = {"fabs", "copysign", "trunc", "floor", "ceil", "fmod", "frexp", "ldexp", "modf", "sqrt"}


def bits(x):
    if x != x:
        return 0x7FC00000
    try:
        return struct.unpack("<I", struct.pack("<f", x))[0]
    except OverflowError:
        return 0xFF800000 if x < 0 else 0x7F800000


def f32(x):
    """x rounded to float32, as a Python float."""
    return struct.unpack("<f", struct.pack("<I", bits(x)))[0]


def is_f32(v):
    return v != v or math.isinf(v) or f32(v) == v


def is_int(y):
    return math.isfinite(y) and y == math.floor(y)


def odd(y):
    return is_int(y) and abs(y) < 2 ** 53 and int(y) % 2 == 1


def sgn(x):
    return -1.0 if math.copysign(1.0, x) < 0 else 1.0


# What the library gives where CPython raises ValueError (domain errors and
# poles); NaN unless listed.
def pole(name, x, y=None):
    if name in ("log", "log2", "log10") and x == 0:
        return -INF
    if name == "log1p" and x == -1:
        return -INF
    if name == "atanh" and abs(x) == 1:
        return sgn(x) * INF
    if name == "tgamma" and x == 0:
        return sgn(x) * INF
    if name == "lgamma" and is_int(x) and x <= 0:
        return INF
    if name == "pow" and x == 0 and y < 0:
        return sgn(x) * INF if odd(y) else INF
    return NAN


# The sign of an overflowing result.
def overflow(name, x, y=None):
    if name in ("sinh", "ldexp"):
        return sgn(x) * INF
    if name == "pow":
        return -INF if (x < 0 and odd(y)) else INF
    if name == "tgamma" and x < 0:
        return sgn(math.sin(math.pi * x)) * INF
    return INF


UNARY = {
    "sqrt": math.sqrt, "exp": math.exp, "exp2": math.exp2,
    "expm1": math.expm1, "log": math.log, "log2": math.log2, "log10": math.log10,
    "log1p": math.log1p, "sin": math.sin, "cos": math.cos, "tan": math.tan, "asin": math.asin,
    "acos": math.acos, "atan": math.atan, "sinh": math.sinh, "cosh": math.cosh,
    "tanh": math.tanh, "asinh": math.asinh, "acosh": math.acosh, "atanh": math.atanh,
    "erf": math.erf, "erfc": math.erfc, "tgamma": math.gamma, "lgamma": math.lgamma,
    "trunc": lambda x: math.copysign(float(math.trunc(x)), x) if math.isfinite(x) else x,
    "floor": lambda x: math.copysign(float(math.floor(x)), x) if math.isfinite(x) else x,
    "ceil": lambda x: math.copysign(float(math.ceil(x)), x) if math.isfinite(x) else x,
    "fabs": math.fabs,
}
BINARY = {
    "pow": math.pow, "atan2": math.atan2, "fmod": math.fmod, "hypot": math.hypot,
    "copysign": math.copysign,
}


def evaluate(name, x, y=None):
    fn = UNARY.get(name) or BINARY.get(name)
    try:
        return fn(x) if y is None else fn(x, y)
    except ValueError:
        return pole(name, x, y)
    except OverflowError:
        return overflow(name, x, y)


rng = random.Random(20240611)


def rand_bits(lo_exp=-149, hi_exp=127, sign=True):
    """A float with a random mantissa and an exponent in [lo_exp, hi_exp]."""
    e = rng.randint(lo_exp, hi_exp)
    m = 1 + rng.random()
    v = f32(math.ldexp(m, e))
    if sign and rng.random() < 0.5:
        v = -v
    return v


def uniform(lo, hi, n):
    return [f32(rng.uniform(lo, hi)) for _ in range(n)]


def near(v, k=3):
    """v rounded to float32 and its k neighbours on each side."""
    u = bits(v)
    out = []
    for d in range(-k, k + 1):
        w = u + d
        if 0 <= w <= 0xFFFFFFFF:
            out.append(struct.unpack("<f", struct.pack("<I", w))[0])
    return out


EDGES = [0.0, -0.0, MIN_SUB, -MIN_SUB, 3 * MIN_SUB, MAX_SUB, -MAX_SUB, MIN_NORMAL, -MIN_NORMAL,
         1e-30, -1e-30, 1e-8, -1e-8, 2.0 ** -24, 0.25, 0.5, -0.5, 0.75, 1.0, -1.0, 1.5, 2.0, -2.0,
         3.0, 10.0, -10.0, 100.0, 1e10, -1e10, 1e30, FLT_MAX, -FLT_MAX, INF, -INF, NAN]
EDGES = [f32(v) for v in EDGES]


def hard_trig():
    """Floats closest to multiples of pi/2 (relative to their size)."""
    # pi to 400 bits by Machin's formula, in fixed point.
    one = 1 << 420

    def atan_inv(n):
        total = 0
        term = one // n
        k = 0
        n2 = n * n
        while term:
            total += term // (2 * k + 1) if k % 2 == 0 else -(term // (2 * k + 1))
            term //= n2
            k += 1
        return total
    pi = Fraction(16 * atan_inv(5) - 4 * atan_inv(239), one)
    found = []
    for e in range(-2, 105):
        alpha = Fraction(2) ** (e + 1) / pi  # x = m 2^e, x / (pi/2) = m alpha
        # Convergent denominators of alpha below 2^24.
        a = alpha
        h0, h1, k0, k1 = 0, 1, 1, 0
        dens = []
        for _ in range(60):
            q = a.numerator // a.denominator
            h0, h1 = h1, q * h1 + h0
            k0, k1 = k1, q * k1 + k0
            if k1 >= 1 << 24:
                break
            dens.append(k1)
            frac = a - q
            if frac == 0:
                break
            a = 1 / frac
        for d in dens[-3:]:
            for j in range(max(1, (1 << 23) // d), (1 << 24) // d + 1):
                m = d * j
                if (1 << 23) <= m < (1 << 24):
                    t = m * alpha
                    r = abs(t - round(t)) / t
                    found.append((r, m, e))
    found.sort()
    return [float(Fraction(m) * Fraction(2) ** e) for r, m, e in found[:24]]


def args_for(name):
    a = list(EDGES)
    if name in ("sin", "cos", "tan"):
        for k in range(1, 13):
            a += near(k * math.pi / 4, 1)
        a += near(math.pi / 4, 2)
        a += [f32(v) for v in (1e5, 12345.678, 1e7, 16777215.0, 1e20, 2.0 ** 100, 1.9 * 2.0 ** 127, -1e38)]
        a += hard_trig()
        a += uniform(-10, 10, 60) + [rand_bits(-30, 127) for _ in range(100)]
    elif name in ("exp", "expm1", "exp2"):
        lim = {"exp": (-104, 89), "expm1": (-30, 89), "exp2": (-150, 128)}[name]
        a += near(88.72283935546875, 2) + near(-87.33654, 1) + near(-103.97208, 2) + near(-149.0, 1)
        a += near(127.99999, 2) + near(-17.33, 1) + [0.0078, -0.0053, 1e-5, -3e-7]
        a += uniform(lim[0], lim[1], 80) + uniform(-1, 1, 40) + [rand_bits(-40, 8) for _ in range(40)]
    elif name in ("log", "log2", "log10"):
        a += near(1.0, 4) + [f32(2.0 ** k) for k in (-149, -126, -1, 1, 10, 127)]
        a += [f32(10.0 ** k) for k in range(-10, 11)] + near(math.e, 1)
        a += [rand_bits(-149, 127, sign=False) for _ in range(120)] + uniform(0.5, 2, 40)
    elif name == "log1p":
        a += near(-1.0, 2) + [1e-5, -1e-5, 0.0078, -0.0078, 0.0079, -0.99, 1e20]
        a += [rand_bits(-149, 127, sign=False) for _ in range(60)] + uniform(-1, 1, 60)
        a += [rand_bits(-40, -1) for _ in range(40)]
    elif name in ("asin", "acos"):
        a += near(1.0, 3) + near(-1.0, 3) + near(0.70710678, 1) + [1.0001, -1.5]
        a += uniform(-1, 1, 120) + [rand_bits(-40, -1) for _ in range(40)]
    elif name == "atan":
        a += [k / 8 for k in range(1, 9)] + [1 / 16, 17 / 16, 1e-20, 1e20]
        a += uniform(-20, 20, 80) + [rand_bits(-149, 127) for _ in range(80)]
    elif name in ("sinh", "cosh", "tanh"):
        a += near(89.41598, 2) + near(88.72, 1) + [9.0, 9.01, 9.5, 10.0, -10.0, 20.0, 0.001, -0.3]
        a += uniform(-90, 90, 80) + uniform(-2, 2, 60) + [rand_bits(-40, 1) for _ in range(40)]
    elif name == "asinh":
        a += [rand_bits(-149, 127) for _ in range(100)] + uniform(-3, 3, 80)
    elif name == "acosh":
        a += near(1.0, 4) + [0.5, 1.0001, 2.0, 1e20, 1e38]
        a += [f32(1 + rng.random() * 2.0 ** -rng.randint(1, 23)) for _ in range(40)]
        a += [rand_bits(0, 127, sign=False) for _ in range(100)] + uniform(1, 10, 40)
    elif name == "atanh":
        a += near(1.0, 3) + near(-1.0, 3) + [0.5, -0.5, 0.99999994, 1e-20]
        a += uniform(-1, 1, 120) + [rand_bits(-40, -1) for _ in range(40)]
    elif name in ("erf", "erfc"):
        a += [0.84375, 1.0, 1.25, 1.5, 2.0, 3.5, 3.9, 3.92, 4.0, 6.5, 9.0, 10.0, 10.05, 10.06, 10.1, 11.0,
              -1.0, -3.0, -6.0, -10.1, -11.0]
        a += uniform(-5, 5, 80) + uniform(-11, 11, 60) + [rand_bits(-60, 0) for _ in range(40)]
    elif name == "tgamma":
        a += [float(n) for n in range(1, 36)] + [-1.0, -2.0, -30.0, 0.5, 1.5, -0.5, -1.5, -2.5]
        a += near(35.04, 2) + near(35.0, 1) + [36.0, 40.0, 41.0, 171.0, -39.5, -40.5, -41.5, -45.25, -100.5]
        # Next to the poles down to -43 the results are still subnormals.
        for n in (40, 41, 42, 43):
            a += near(-float(n), 2)
        a += [f32(-n + d) for n in range(1, 12) for d in (1e-3, 0.5, 0.999)]
        a += uniform(-40, 36, 80) + uniform(0, 3, 40) + [rand_bits(-149, -10) for _ in range(20)]
    elif name == "lgamma":
        a += [float(n) for n in range(1, 12)] + [-1.0, -2.0, -100.0, 0.5, -0.5, -1.5, 1e30, 1e38, 4e36]
        a += near(1.0, 3) + near(2.0, 3) + [0.875, 1.125, 1.75, 2.25, 8.0, 7.999]
        a += uniform(0, 3, 60) + uniform(0, 100, 40) + uniform(-50, -3, 40)
        a += [rand_bits(-149, 127, sign=False) for _ in range(40)]
        # log |Gamma| crosses zero twice between each pair of poles below -2.
        for z in (-2.7476826467274127, -2.4570247382208006, -3.955294284858598, -3.14358088834998,
                  -5.0082181683225935, -7.999975197095821, -9.000002755714823):
            a += near(z, 3)
        a += uniform(-2, -1, 30) + uniform(-10, -2, 60)
    elif name == "sqrt":
        a += [rand_bits(-149, 127, sign=False) for _ in range(100)] + [4.0, 9.0, 2.0, 0.01]
    elif name in ("trunc", "floor", "ceil", "fabs"):
        a += [-0.5, 0.5, -1.5, 2.5, 8388607.5, -8388607.5, 8388608.0, 16777215.0, 0.999999, -0.999999]
        a += uniform(-100, 100, 60) + [rand_bits(-149, 127) for _ in range(60)]
    return a


def pair_args(name):
    p = []
    edges = [0.0, -0.0, MIN_SUB, 1.0, -1.0, 2.0, -2.0, 0.5, 3.0, -3.0, FLT_MAX, INF, -INF, NAN]
    for x in edges:
        for y in edges:
            p.append((x, y))
    if name == "pow":
        for e in range(-46, 39):
            p.append((5.0, float(e)))
        for n in range(-12, 13):
            p.append((10.0, float(n)))
        p += [(2.0, 0.5), (2.0, -149.0), (2.0, -150.0), (2.0, 127.0), (2.0, 128.0), (-2.0, 127.0),
              (-8.0, 1 / 3), (-8.0, 3.0), (-0.5, -151.0), (4097.0, 2.0), (0.99999994, 1e9),
              (1.0000001, 1e9), (1.0000001, -1e9), (10.0, 38.5), (-1.0, 1e30)]
        p += [(f32(rng.uniform(0, 10)), f32(rng.uniform(-10, 10))) for _ in range(80)]
        p += [(rand_bits(-149, 127, sign=False), f32(rng.uniform(-3, 3))) for _ in range(60)]
        p += [(f32(1 + rng.uniform(-1e-3, 1e-3)), f32(rng.uniform(-1e5, 1e5))) for _ in range(30)]
        p += [(-rand_bits(-10, 10, sign=False), float(rng.randint(-20, 20))) for _ in range(30)]
    elif name == "atan2":
        p += [(rand_bits(), rand_bits()) for _ in range(100)]
        p += [(f32(rng.uniform(-5, 5)), f32(rng.uniform(-5, 5))) for _ in range(80)]
        p += [(1e-45, -1e38), (-1e-45, -1e38), (1e38, 1e-45), (1.0, -0.0), (-1.0, -0.0)]
    elif name == "fmod":
        p += [(rand_bits(), rand_bits()) for _ in range(100)]
        p += [(rand_bits(60, 127), rand_bits(-149, -100)) for _ in range(30)]
        p += [(f32(rng.uniform(-100, 100)), f32(rng.uniform(-10, 10))) for _ in range(60)]
        p += [(FLT_MAX, MIN_SUB), (FLT_MAX, 3.0), (-FLT_MAX, 0.1), (1e-40, 3e-45), (5.5, 1.5), (-5.5, 1.5)]
    elif name == "hypot":
        p += [(rand_bits(), rand_bits()) for _ in range(100)]
        p += [(3.0, 4.0), (FLT_MAX, FLT_MAX), (MIN_SUB, MIN_SUB), (1e-30, 1e30), (INF, NAN), (NAN, -INF)]
        p += [(f32(rng.uniform(-10, 10)), f32(rng.uniform(-10, 10))) for _ in range(60)]
    elif name == "copysign":
        p += [(rand_bits(), rand_bits()) for _ in range(40)]
    return [(f32(x), f32(y)) for x, y in p]


def line(name, x, y, want, want2, exact):
    return '{"%s", 0x%08xu, 0x%08xu, 0x%08xu, 0x%08xu, %d},' % (name, x, y, want, want2 & 0xFFFFFFFF, exact)


def main():
    out = []
    out.append("// Generated by tests/unit/data/gen_mathf_cases.py: do not edit.")
    out.append("// {function, x bits, y bits (or an int exponent), expected bits, second result")
    out.append("// (frexp's exponent or modf's integral part bits), exact}")
    for name in UNARY:
        seen = set()
        for x in map(f32, args_for(name)):
            if bits(x) in seen:
                continue
            seen.add(bits(x))
            v = evaluate(name, x)
            exact = name in EXACT_FUNCS or is_f32(v)
            out.append(line(name, bits(x), 0, bits(v), 0, 1 if exact else 0))
    for name in BINARY:
        seen = set()
        for x, y in pair_args(name):
            key = (bits(x), bits(y))
            if key in seen:
                continue
            seen.add(key)
            v = evaluate(name, x, y)
            exact = name in EXACT_FUNCS or name == "copysign" or is_f32(v)
            out.append(line(name, bits(x), bits(y), bits(v), 0, 1 if exact else 0))
    # frexp, modf: every edge and a spread of patterns; ldexp with int exponents.
    xs = list(EDGES) + [rand_bits() for _ in range(80)]
    for x in xs:
        if math.isfinite(x) and x != 0:
            m, e = math.frexp(x)
        else:
            m, e = x, 0
        out.append(line("frexp", bits(x), 0, bits(m), e, 1))
    for x in xs:
        if math.isinf(x):
            fr, ip = math.copysign(0.0, x), x
        elif x != x:
            fr, ip = x, x
        else:
            fr, ip = math.modf(x)
        out.append(line("modf", bits(x), 0, bits(fr), bits(ip), 1))
    pairs = [(x, n) for x in (1.0, 1.5, -1.5, 0.75, MIN_SUB, MAX_SUB, FLT_MAX, 0.0, -0.0, INF, NAN)
             for n in (0, 1, -1, 127, 128, -126, -149, -150, -151, 300, -300, 100000, -100000)]
    pairs += [(rand_bits(), rng.randint(-300, 300)) for _ in range(80)]
    pairs += [(f32((2 * rng.randint(1 << 22, 1 << 23) + 1) / 2.0 ** 24), -rng.randint(127, 149))
              for _ in range(20)]
    for x, n in pairs:
        try:
            v = math.ldexp(x, n)
        except OverflowError:
            v = overflow("ldexp", x)
        out.append('{"ldexp", 0x%08xu, 0x%08xu, 0x%08xu, 0x00000000u, 1},' % (bits(x), n & 0xFFFFFFFF, bits(v)))
    print("\n".join(out))


if __name__ == "__main__":
    main()
