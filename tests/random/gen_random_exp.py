#!/usr/bin/env python3
"""Writes the .exp files of the random tests that depend on the firmware's
own generator.

    tests/random/gen_random_exp.py

CPython's random draws differently, so it cannot be the oracle. Instead each
*_dialect.py test of this folder runs here under CPython with `random`
replaced by a model of the firmware's module: the Yasmarang generator, the
rejection sampling below a bound, the machine-word argument conversions and
the single-precision floats packed into the value word. The test's output
under the model is its expected output under nimbex.

The helpers for single-precision values (f32, packed, f32_round) and
run_with_module also serve tests/rainbowio/gen_colorwheel_exp.py.
"""
import contextlib
import fractions
import io
import math
import os
import struct
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
M32 = 0xFFFFFFFF


# ---- Single-precision values -------------------------------------------------------

def f32(x):
    """x rounded to single precision (a Python float holding the value)."""
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(u):
    return struct.unpack("<f", struct.pack("<I", u))[0]


def packed(x):
    """A single-precision value as it reads back from a float object: the two
    lowest mantissa bits are dropped and refilled with bits 2 and 3."""
    if math.isnan(x):
        return math.nan
    u = bits(f32(x))
    return from_bits((u & ~3 & M32) | ((u >> 2) & 3))


def f32_round(q):
    """The exact rational q rounded once to single precision (to nearest,
    ties to even; normal range only)."""
    q = fractions.Fraction(q)
    if q == 0:
        return 0.0
    sign = -1.0 if q < 0 else 1.0
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length() - 24
    while q / fractions.Fraction(2) ** e >= 2 ** 24:
        e += 1
    while q / fractions.Fraction(2) ** e < 2 ** 23:
        e -= 1
    m = q / fractions.Fraction(2) ** e
    whole = m.numerator // m.denominator
    rest = m - whole
    if rest > fractions.Fraction(1, 2) or (rest == fractions.Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    assert -149 < e < 105, "outside the normal single-precision range"
    return sign * math.ldexp(whole, e)


def run_with_module(test_path, name, module):
    """The standard output of test_path run under CPython with module
    standing in for the module called name."""
    saved = sys.modules.get(name)
    sys.modules[name] = module
    out = io.StringIO()
    try:
        with open(test_path, encoding="utf-8") as f:
            code = compile(f.read(), test_path, "exec")
        with contextlib.redirect_stdout(out):
            exec(code, {"__name__": "__main__"})
    finally:
        if saved is None:
            del sys.modules[name]
        else:
            sys.modules[name] = saved
    return out.getvalue()


# ---- Argument conversions of the firmware ------------------------------------------

def machine_int(x):
    """An argument taken as int: a 32-bit machine word."""
    if isinstance(x, int):
        if not -2 ** 31 <= x < 2 ** 31:
            raise OverflowError("overflow converting long int to machine word")
        return int(x)
    raise TypeError("can't convert %s to int" % type(x).__name__)


def truncated_int(x):
    """An argument taken as int and cut to its low 32 bits."""
    if isinstance(x, int):
        return int(x) & M32
    raise TypeError("can't convert %s to int" % type(x).__name__)


def float_arg(x):
    """An argument taken as float: ints converted, float objects as they
    read back."""
    if isinstance(x, int):
        return f32(float(x))
    if isinstance(x, float):
        return packed(x)
    raise TypeError("can't convert %s to float" % type(x).__name__)


# ---- The generator -------------------------------------------------------------------

class Yasmarang:
    def __init__(self):
        self.pad, self.n, self.d, self.dat = 0, 69, 233, 0
        self.seeded = False

    def seed(self, value):
        self.pad, self.n, self.d, self.dat = value & M32, 69, 233, 0
        self.seeded = True

    def draw(self):
        # The tests seed before they draw: the hardware seed is not modelled.
        assert self.seeded, "a test draws before seeding"
        pad = (self.pad + self.dat + self.d * self.n) & M32
        pad = ((pad << 3) | (pad >> 29)) & M32
        self.pad = pad
        self.n = pad | 2
        self.d ^= ((pad << 31) | (pad >> 1)) & M32
        self.dat = (self.dat ^ (pad & 0xFF) ^ (self.d >> 8) ^ 1) & 0xFF
        return (pad ^ (self.d << 5) ^ (pad >> 18) ^ (self.dat << 1)) & M32

    def randbelow(self, n):
        mask = 1
        while (n & mask) < n:
            mask = mask * 2 + 1
        while True:
            r = self.draw() & mask
            if r < n:
                return r


def range_count(start, stop, step):
    """Element count with division towards zero, in exact integers."""
    num = stop - start + (step - 1 if step > 0 else step + 1)
    q = abs(num) // abs(step)
    return q if (num >= 0) == (step > 0) else -q


def make_random_module(fused=True):
    """The model of the random module. fused=False rounds uniform's product
    before the sum, to show which cases tell the two apart."""
    gen = Yasmarang()
    mod = types.ModuleType("random")

    def seed(n):
        gen.seed(truncated_int(n))

    def getrandbits(n):
        n = machine_int(n)
        if not 0 <= n <= 32:
            raise ValueError()
        return 0 if n == 0 else gen.draw() & (M32 >> (32 - n))

    def randrange(*args):
        if not 1 <= len(args) <= 3:
            raise TypeError("randrange takes 1 to 3 arguments")
        if len(args) == 1:
            start, stop = 0, machine_int(args[0])
        else:
            start, stop = machine_int(args[0]), machine_int(args[1])
        step = 1
        if len(args) < 3:
            if start >= stop:
                raise ValueError("stop not reachable from start")
        else:
            step = machine_int(args[2])
            if step == 0:
                raise ValueError("randrange step cannot be zero")
            if range_count(start, stop, step) <= 0:
                raise ValueError("invalid step")
        return start + step * gen.randbelow(range_count(start, stop, step))

    def randint(a, b):
        a, b = machine_int(a), machine_int(b)
        if b < a:
            raise ValueError()
        count = b - a + 1
        if count == 2 ** 32:
            r = (a + gen.draw()) & M32
            return r - 2 ** 32 if r >= 2 ** 31 else r
        return a + gen.randbelow(count)

    def choice(seq):
        n = len(seq)
        if n == 0:
            raise IndexError("empty sequence")
        return seq[randrange(0, n, 1)]

    def unit():
        return from_bits((gen.draw() & 0x7FFFFF) | 0x3F800000) - 1.0

    def random():
        return packed(unit())

    def uniform(a, b):
        a, b = float_arg(a), float_arg(b)
        span = f32(b - a)
        r = unit()
        if not (math.isfinite(span) and math.isfinite(a)):
            return packed(f32(span * r + a))
        if fused:
            return packed(f32_round(fractions.Fraction(span) * fractions.Fraction(r) + fractions.Fraction(a)))
        return packed(f32(f32(span * r) + a))

    for f in (seed, getrandbits, randrange, randint, choice, random, uniform):
        setattr(mod, f.__name__, f)
    return mod


def main():
    for name in sorted(os.listdir(HERE)):
        if not name.endswith("_dialect.py"):
            continue
        path = os.path.join(HERE, name)
        out = run_with_module(path, "random", make_random_module())
        if name == "sequences_dialect.py":
            # The uniform cases must show that the sum is fused.
            assert out != run_with_module(path, "random", make_random_module(fused=False)), \
                "no uniform case tells a fused multiply-add from a rounded product"
        with open(path[:-3] + ".exp", "w", encoding="utf-8") as f:
            f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
