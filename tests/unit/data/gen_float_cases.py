#!/usr/bin/env python3
"""Writes float_cases.inc: binary operations on floats, and on floats mixed
with ints (small, big and bool), with the results the firmware must give.

Every step of float arithmetic is rounded to single precision, as the
board's FPU does it: the exact result of each operation (as a fraction) is
rounded once to the nearest float32, ties to even. Ints meeting a float in
arithmetic are first rounded to float32 the same way; comparisons between
ints and floats are exact, as CPython makes them. Operands are chosen so
that they survive being packed into a value word unchanged.

Run: python3 gen_float_cases.py > float_cases.inc
"""
import math
import struct
from fractions import Fraction

FLT_MAX_EXP = 128
MANT_BITS = 24
MIN_EXP = -149  # exponent of the smallest subnormal


def bits_of(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def float_of(u):
    return struct.unpack('<f', struct.pack('<I', u))[0]


def round_f32(q):
    """The float32 nearest to the exact value q (Fraction or int), ties to even."""
    q = Fraction(q)
    if q == 0:
        return 0.0
    sign = -1.0 if q < 0 else 1.0
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    # Find e with 2^e <= q < 2^(e+1).
    while Fraction(2) ** e > q:
        e -= 1
    while Fraction(2) ** (e + 1) <= q:
        e += 1
    ulp_exp = max(e - (MANT_BITS - 1), MIN_EXP)
    scaled = q / Fraction(2) ** ulp_exp
    m = scaled.numerator // scaled.denominator
    if m == 0 and scaled <= Fraction(1, 2):
        return sign * 0.0  # underflow to a zero of the value's sign
    rem = scaled - m
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and m % 2 == 1):
        m += 1
    value = Fraction(m) * Fraction(2) ** ulp_exp
    if value >= Fraction(2) ** FLT_MAX_EXP:
        return sign * math.inf
    return sign * float(value)


def f32(x):
    """A Python float (double) that is already a float32 value, checked."""
    if math.isnan(x) or math.isinf(x):
        return x
    assert round_f32(Fraction(x)) == x, x
    return x


def word_safe(x):
    """x rounded to float32 and then to a value the word keeps exactly
    (its two lowest mantissa bits equal to bits 2-3)."""
    u = bits_of(round_f32(Fraction(x)) if not (math.isinf(x) or math.isnan(x) or x == 0.0) else x)
    u = (u & ~3) | ((u >> 2) & 3)
    return float_of(u)


def op_f32(fn, x, y):
    """fn on two float32 values, rounded once; IEEE rules for inf and NaN."""
    if math.isnan(x) or math.isnan(y) or math.isinf(x) or math.isinf(y):
        try:
            r = fn(x, y)
        except (OverflowError, ZeroDivisionError, ValueError):
            return math.nan
        return r
    r = round_f32(fn(Fraction(x), Fraction(y)))
    if r == 0.0:
        # The sign of a zero result follows IEEE rules, which double
        # arithmetic on these operands (never underflowing) gets right.
        r = math.copysign(0.0, fn(x, y))
    return r


def add(x, y):
    return op_f32(lambda a, b: a + b, x, y)


def sub(x, y):
    return op_f32(lambda a, b: a - b, x, y)


def mul(x, y):
    return op_f32(lambda a, b: a * b, x, y)


def div(x, y):
    if math.isinf(x) and math.isinf(y):
        return math.nan
    if math.isinf(y) and not math.isnan(x):
        return math.copysign(0.0, x) * math.copysign(1.0, y)
    if math.isinf(x) and not math.isnan(y):
        return math.copysign(math.inf, x) * math.copysign(1.0, y)
    if math.isnan(x) or math.isnan(y):
        return math.nan
    r = round_f32(Fraction(x) / Fraction(y))
    return math.copysign(0.0, x / y) if r == 0.0 else r


def c_fmod(x, y):
    """C fmodf: exact, with the sign of x; NaN for an infinite x."""
    if math.isnan(x) or math.isnan(y) or math.isinf(x):
        return math.nan
    if math.isinf(y):
        return x
    return math.fmod(x, y)  # exact in double for float32 operands


def floor_divmod(x, y):
    """Floor quotient and modulo the firmware's way, float32 at each step."""
    mod = c_fmod(x, y)
    d = div(sub(x, mod), y)
    if mod == 0.0:
        mod = math.copysign(0.0, y)
    elif (mod < 0.0) != (y < 0.0):
        mod = add(mod, y)
        d = sub(d, 1.0)
    if d != 0.0 and not math.isnan(d):
        fl = float(math.floor(d)) if not math.isinf(d) else d
        if sub(d, fl) > 0.5:
            fl = add(fl, 1.0)
    elif math.isnan(d):
        fl = d
    else:
        fl = math.copysign(0.0, div(x, y))
    return fl, mod


def modulo(x, y):
    mod = c_fmod(x, y)
    if mod == 0.0:
        return math.copysign(0.0, y)
    if not math.isnan(mod) and (mod < 0.0) != (y < 0.0):
        return add(mod, y)
    return mod


def int_to_f32(i):
    if isinstance(i, bool):
        i = int(i)
    n = abs(i).bit_length()
    if n > 128:
        return math.copysign(math.inf, i)
    return round_f32(Fraction(i))


# ---- Operands --------------------------------------------------------------------------------

FLOATS = [0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 7.0, -7.0, 2.0, 0.1, 3.3, 1e10, -1e-10, 3.4e38, 1e-40,
          math.inf, -math.inf, math.nan]
FLOATS = [word_safe(x) for x in FLOATS]

# 2^24 + 1 is the first int a float cannot hold; 2^40 + 1 and 10^50 are big ints.
INTS = [0, 3, -3, 16777216, 16777217, -16777217, 1 << 30, (1 << 40) + 1, -(1 << 62), 10 ** 50, True, False]
# Floats to meet the ints: some equal to them once rounded.
MIX_FLOATS = [word_safe(x) for x in [0.0, 2.5, -3.0, 16777216.0, float(1 << 30), float(1 << 40), 1e38, math.inf,
                                     math.nan]]


def enc_float(x):
    return 'f%08x' % bits_of(x)


def enc_operand(v):
    if isinstance(v, bool):
        return 'T' if v else 'F'
    if isinstance(v, int):
        return 'i%d' % v
    return enc_float(v)


def is_int(v):
    return isinstance(v, int)


def as_f32(v):
    return int_to_f32(v) if is_int(v) else v


COMPARISONS = [
    ('LESS', lambda a, b: a < b),
    ('MORE', lambda a, b: a > b),
    ('EQUAL', lambda a, b: a == b),
    ('LESS_EQUAL', lambda a, b: a <= b),
    ('MORE_EQUAL', lambda a, b: a >= b),
]


def arith(name, x, y):
    """Expected text of x op y for float32 values x and y."""
    if name == 'ADD':
        return enc_float(add(x, y))
    if name == 'SUBTRACT':
        return enc_float(sub(x, y))
    if name == 'MULTIPLY':
        return enc_float(mul(x, y))
    if y == 0.0 and name in ('TRUE_DIVIDE', 'FLOOR_DIVIDE', 'MODULO', 'DIVMOD'):
        return 'EZeroDivisionError'
    if name == 'TRUE_DIVIDE':
        return enc_float(div(x, y))
    if name == 'MODULO':
        return enc_float(modulo(x, y))
    q, m = floor_divmod(x, y)
    if name == 'FLOOR_DIVIDE':
        return enc_float(q)
    return 't%08x,%08x' % (bits_of(q), bits_of(m))


def power(x, y):
    """C powf for the cases above, whose results are exact or special."""
    if x == 0.0 and y == -math.inf:
        return math.inf
    try:
        r = math.pow(x, y)
    except OverflowError:
        return math.inf
    if math.isinf(r) or math.isnan(r):
        return r
    return r if r == 0.0 else round_f32(Fraction(r))


ARITH = ['ADD', 'SUBTRACT', 'MULTIPLY', 'TRUE_DIVIDE', 'FLOOR_DIVIDE', 'MODULO', 'DIVMOD']


def compare_text(fn, a, b):
    return 'b1' if fn(a, b) else 'b0'


def main():
    out = []
    out.append('// Generated by tests/unit/data/gen_float_cases.py: do not edit.')
    out.append('// {operation, lhs, rhs, expected}: operands "f<bits>" (a float), "i<digits>" (an int),')
    out.append('// "T"/"F" (a bool); results "f<bits>", "b1"/"b0" (a bool), "t<bits>,<bits>" (a tuple')
    out.append('// of two floats) or "E<type>" (the exception raised).')
    # Float with float.
    for x in FLOATS:
        for y in FLOATS:
            for name, fn in COMPARISONS:
                out.append('{NX_BINARY_OP_%s, "%s", "%s", "%s"},' % (name, enc_float(x), enc_float(y),
                                                                    compare_text(fn, x, y)))
            for name in ARITH:
                out.append('{NX_BINARY_OP_%s, "%s", "%s", "%s"},' % (name, enc_float(x), enc_float(y),
                                                                    arith(name, x, y)))
    # Int with float, both ways round.
    for i in INTS:
        for x in MIX_FLOATS:
            for lhs, rhs in ((i, x), (x, i)):
                for name, fn in COMPARISONS:
                    out.append('{NX_BINARY_OP_%s, "%s", "%s", "%s"},' % (name, enc_operand(lhs), enc_operand(rhs),
                                                                        compare_text(fn, lhs, rhs)))
                for name in ARITH:
                    out.append('{NX_BINARY_OP_%s, "%s", "%s", "%s"},' % (name, enc_operand(lhs), enc_operand(rhs),
                                                                        arith(name, as_f32(lhs), as_f32(rhs))))
    # Powers whose results are exact in single precision.
    for x, y in [(2.0, 10.0), (2.0, -3.0), (4.0, 0.5), (9.0, 0.5), (-2.0, 3.0), (-2.0, -2.0), (10.0, 3.0),
                 (1.5, 2.0), (0.0, 0.0), (0.0, 2.0), (-0.0, 3.0), (1.0, math.nan), (math.nan, 0.0),
                 (math.inf, -1.0), (-math.inf, 3.0), (0.5, math.inf), (2.0, -math.inf), (0.0, -math.inf),
                 (2.0, 200.0), (2.0, -200.0), (-1.0, math.inf)]:
        x, y = word_safe(x), word_safe(y)
        out.append('{NX_BINARY_OP_POWER, "%s", "%s", "%s"},' % (enc_float(x), enc_float(y), enc_float(power(x, y))))
    for x, y in [(0.0, -1.0), (-0.0, -2.5), (0.0, -1e-40)]:
        out.append('{NX_BINARY_OP_POWER, "%s", "%s", "EZeroDivisionError"},' % (enc_float(word_safe(x)),
                                                                               enc_float(word_safe(y))))
    print('\n'.join(out))


if __name__ == '__main__':
    main()
