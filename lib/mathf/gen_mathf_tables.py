#!/usr/bin/env python3
"""Writes mathf_tables.h: the constants, lookup tables and polynomial
coefficients of the single-precision maths library beside it.

Everything is derived here with the standard library only: reference values
come from series evaluated in Decimal arithmetic at 80 digits or more, pi
from Machin's formula, and every polynomial from a minimax fit (a Remez
exchange over a fine grid) of the function it approximates. The header lists
each fit's interval and its largest error after the coefficients are rounded
to double.

Run: /usr/bin/python3 lib/mathf/gen_mathf_tables.py   (rewrites the header)
"""
import math
import os
import struct
import sys
from decimal import Decimal as D, getcontext, localcontext
from fractions import Fraction

getcontext().prec = 80
HERE = os.path.dirname(os.path.abspath(__file__))

# ---- Reference functions in Decimal ---------------------------------------------


def d_exp(x):
    x = D(x)
    with localcontext() as c:
        c.prec += 40
        s = 0
        while abs(x) > D("0.0005"):
            x /= 2
            s += 1
        term = D(1)
        total = D(1)
        n = 1
        eps = D(10) ** -(c.prec + 2)
        while abs(term) > eps:
            term = term * x / n
            total += term
            n += 1
        for _ in range(s):
            total *= total
    return +total


def d_ln(x):
    x = D(x)
    assert x > 0
    # Split off powers of two so that the Newton start is good.
    k = 0
    while x > 2:
        x /= 2
        k += 1
    while x < D("0.5"):
        x *= 2
        k -= 1
    with localcontext() as c:
        c.prec += 20
        y = D(math.log(float(x)))
        for _ in range(5):
            e = d_exp(y)
            y += 2 * (x - e) / (x + e)
        r = y + k * LN2 if k else y
    return +r


def atan_inv(n, prec):
    """atan(1/n) for an integer n, as Decimal."""
    with localcontext() as c:
        c.prec = prec + 10
        x = D(1) / n
        x2 = x * x
        term = x
        total = x
        k = 1
        eps = D(10) ** -(prec + 5)
        while abs(term) > eps:
            term = -term * x2
            total += term / (2 * k + 1)
            k += 1
    return total


def machin_pi(prec):
    with localcontext() as c:
        c.prec = prec + 10
        return 16 * atan_inv(5, prec) - 4 * atan_inv(239, prec)


PI = +machin_pi(100)
LN2 = D(0)
with localcontext() as _c:
    _c.prec = 100
    # ln 2 = 2 atanh(1/3)
    _x = D(1) / 3
    _t = _x
    _s = _x
    _k = 1
    while abs(_t) > D(10) ** -105:
        _t *= _x * _x
        _s += _t / (2 * _k + 1)
        _k += 1
    LN2 = 2 * _s
LN2 = +LN2


def d_sin(x):
    x = D(x)
    with localcontext() as c:
        c.prec += 10
        term = x
        total = x
        n = 1
        eps = D(10) ** -(c.prec + 2)
        while abs(term) > eps:
            term = -term * x * x / ((2 * n) * (2 * n + 1))
            total += term
            n += 1
    return +total


def d_cos(x):
    x = D(x)
    with localcontext() as c:
        c.prec += 10
        term = D(1)
        total = D(1)
        n = 1
        eps = D(10) ** -(c.prec + 2)
        while abs(term) > eps:
            term = -term * x * x / ((2 * n - 1) * (2 * n))
            total += term
            n += 1
    return +total


def d_atan(x):
    x = D(x)
    with localcontext() as c:
        c.prec += 10
        halvings = 0
        while abs(x) > D("0.1"):
            x = x / (1 + (1 + x * x).sqrt())
            halvings += 1
        term = x
        total = x
        n = 1
        eps = D(10) ** -(c.prec + 2)
        while abs(term) > eps:
            term = -term * x * x
            total += term / (2 * n + 1)
            n += 1
        total *= 2 ** halvings
    return +total


SQRT_PI = +PI.sqrt()


def d_erf(x):
    """erf by its Taylor series, with enough digits for the cancellation."""
    x = D(x)
    with localcontext() as c:
        c.prec = 80 + int(float(x * x) / 2.3) + 10
        term = x
        total = x
        n = 0
        eps = D(10) ** -(c.prec + 2)
        while abs(term) > eps:
            n += 1
            term = -term * x * x / n
            total += term / (2 * n + 1)
        r = 2 * total / SQRT_PI
    return r


def d_erfc(x):
    x = D(x)
    with localcontext() as c:
        c.prec = 80 + int(float(x * x) / 2.3) + 10
        r = 1 - d_erf(x)
    return r


def bernoulli(n_max):
    """B_0 .. B_n_max as Fractions (B_1 = -1/2)."""
    B = [Fraction(0)] * (n_max + 1)
    B[0] = Fraction(1)
    for m in range(1, n_max + 1):
        s = Fraction(0)
        for k in range(m):
            s += math.comb(m + 1, k) * B[k]
        B[m] = -s / (m + 1)
    return B


BERN = bernoulli(60)
HALF_LN_2PI = +(d_ln(2 * PI) / 2)


def d_lgamma(x):
    """log Gamma(x) for x > 0: the asymptotic series at x + 60."""
    x = D(x)
    with localcontext() as c:
        c.prec += 10
        shift = 60
        z = x + shift
        s = (z - D("0.5")) * d_ln(z) - z + HALF_LN_2PI
        zp = z
        for k in range(1, 26):
            b = BERN[2 * k]
            s += D(b.numerator) / D(b.denominator) / (2 * k * (2 * k - 1)) / zp
            zp *= z * z
        prod = D(1)
        for i in range(shift):
            prod *= x + i
        s -= d_ln(prod)
    return +s

# ---- Minimax fitting ----------------------------------------------------------------


def solve(a, b):
    """Gaussian elimination with partial pivoting (Decimal)."""
    n = len(b)
    a = [row[:] + [b[i]] for i, row in enumerate(a)]
    for col in range(n):
        piv = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[piv] = a[piv], a[col]
        for r in range(col + 1, n):
            f = a[r][col] / a[col][col]
            if f:
                for k in range(col, n + 1):
                    a[r][k] -= f * a[col][k]
    x = [D(0)] * n
    for r in range(n - 1, -1, -1):
        s = a[r][n]
        for k in range(r + 1, n):
            s -= a[r][k] * x[k]
        x[r] = s / a[r][r]
    return x


def horner(coefs, t):
    s = D(0)
    for c in reversed(coefs):
        s = s * t + c
    return s


def remez(g, lo, hi, deg, relative=True, grid=1500, iters=40):
    """Coefficients c0..c_deg minimising max |p - g| (relative: divided by |g|)
    over a grid of Chebyshev-spaced points of [lo, hi]."""
    lo = D(lo)
    hi = D(hi)
    mid = (lo + hi) / 2
    half = (hi - lo) / 2
    ts = [mid + half * D(math.cos(math.pi * k / (grid - 1))) for k in range(grid)]
    ts.reverse()
    gs = [g(t) for t in ts]
    ws = [1 / abs(v) if relative else D(1) for v in gs]
    n = deg + 2
    ref = [round((grid - 1) * (1 - math.cos(math.pi * i / (n - 1))) / 2) for i in range(n)]
    best = None
    for _ in range(iters):
        rows = []
        rhs = []
        for i, k in enumerate(ref):
            t = ts[k]
            pw = [D(1)]
            for _j in range(deg):
                pw.append(pw[-1] * t)
            rows.append(pw + [D((-1) ** i) / ws[k]])
            rhs.append(gs[k])
        sol = solve(rows, rhs)
        coefs = sol[:deg + 1]
        errs = [ws[k] * (horner(coefs, ts[k]) - gs[k]) for k in range(grid)]
        emax = max(abs(e) for e in errs)
        if best is None or emax < best[1]:
            best = (coefs, emax)
        # Alternating extrema: the largest error of each run of one sign.
        ext = []
        k = 0
        while k < grid:
            sgn = errs[k] >= 0
            j = k
            bestk = k
            while j < grid and (errs[j] >= 0) == sgn:
                if abs(errs[j]) > abs(errs[bestk]):
                    bestk = j
                j += 1
            ext.append(bestk)
            k = j
        while len(ext) > n:
            if abs(errs[ext[0]]) < abs(errs[ext[-1]]):
                ext.pop(0)
            else:
                ext.pop()
        if len(ext) < n:
            break
        emin = min(abs(errs[k]) for k in ext)
        ref = ext
        if emax / emin < D("1.0005"):
            break
    coefs = [float(c) for c in best[0]]
    # Error with the coefficients rounded to double.
    dc = [D(c) for c in coefs]
    err = max(ws[k] * abs(horner(dc, ts[k]) - gs[k]) for k in range(grid))
    return coefs, float(err)


# ---- Output helpers ------------------------------------------------------------------


def hexd(x):
    """A double as a C hex literal."""
    if x == 0:
        return "0.0"
    return x.hex()


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Out:
    def __init__(self):
        self.h = []    # declarations and constants
        self.c = []    # definitions
        self.log = []

    def array(self, ctype, name, values, comment, fmt=hexd, per_line=3):
        self.h.append("// " + comment)
        self.h.append("extern const %s %s[%d];" % (ctype, name, len(values)))
        self.c.append("const %s %s[%d] = {" % (ctype, name, len(values)))
        for i in range(0, len(values), per_line):
            self.c.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
        self.c.append("};")

    def fit(self, name, what, g, lo, hi, deg, relative=True, grid=1500):
        coefs, err = remez(g, lo, hi, deg, relative, grid=grid)
        kind = "relative" if relative else "absolute"
        self.array("double", name, coefs, "%s, degree %d; largest %s error 2^%.1f." %
                   (what, deg, kind, math.log2(err)))
        self.log.append("%s deg %d on [%s, %s]: 2^%.1f" % (name, deg, lo, hi, math.log2(err)))
        return err


def lim(fn, at0):
    return lambda t: at0 if t == 0 else fn(t)


def write_if_changed(path, text):
    old = open(path).read() if os.path.exists(path) else None
    if old != text:
        with open(path, "w") as f:
            f.write(text)


def main():
    o = Out()

    consts = [
        ("MF_PI", PI), ("MF_PIO2", PI / 2), ("MF_PIO4", PI / 4), ("MF_3PIO4", 3 * PI / 4),
        ("MF_LN2", LN2), ("MF_INV_LN2", 1 / LN2), ("MF_INV_LN10", 1 / d_ln(10)),
        ("MF_HALF_LN_2PI", HALF_LN_2PI), ("MF_2_OVER_SQRTPI", 2 / SQRT_PI),
    ]
    for name, v in consts:
        o.h.append("#define %s %s" % (name, hexd(float(v))))

    # 2/pi as bits: word 0 is zero (room for arguments below one), word w > 0
    # holds fraction bits 32(w-1)+1 .. 32w.
    nwords = 10
    bits = 32 * (nwords - 1)
    with localcontext() as c:
        c.prec = 120
        two_over_pi = int((2 / machin_pi(110)) * (D(2) ** bits))
    words = [0] + [(two_over_pi >> (32 * (nwords - 2 - i))) & 0xFFFFFFFF for i in range(nwords - 1)]
    o.array("uint32_t", "mf_two_over_pi_bits", words,
            "Bits of 2/pi: word 0 is zero, word w > 0 holds the fraction bits 32(w-1)+1 to 32w.",
            fmt=lambda v: "0x%08xu" % v, per_line=5)

    o.array("double", "mf_exp2_tab", [float(d_exp(LN2 * j / 64)) for j in range(64)],
            "2^(j/64) for j = 0..63.")

    # Logarithm table: bins of the reduced mantissa m in [0.703125, 1.40625).
    # Below 1 a bin is 1/256 wide, from 1 up 1/128 (the index is taken from
    # the mantissa bits above the start). invc is the float nearest
    # 1/centre (so m * invc is exact for a float m) and logc = -log(invc);
    # the bin that starts at 1 has invc = 1, so logarithms near 1 keep their
    # relative precision.
    invc = []
    logc = []
    lower = int((1 - 0.703125) * 256)
    rmax = 0.0
    for i in range(128):
        if i < lower:
            a, b = 0.703125 + i / 256, 0.703125 + (i + 1) / 256
        else:
            a, b = 1 + (i - lower) / 128, 1 + (i - lower + 1) / 128
        v = 1.0 if i == lower else f32(2 / (a + b))
        invc.append(v)
        logc.append(float(-d_ln(D(v))) if v != 1.0 else 0.0)
        rmax = max(rmax, abs(a * v - 1), abs(b * v - 1))
    o.h.append("#define MF_LOG_ONE_BIN %d" % lower)
    o.array("float", "mf_log_invc", invc, "Per bin of the reduced mantissa: a float near 1/centre.",
            fmt=lambda v: v.hex() + "f", per_line=4)
    o.array("double", "mf_log_logc", logc, "Per bin: -log(invc).")
    o.log.append("log table: |r| <= %.5f" % rmax)

    o.array("double", "mf_atan_tab", [float(d_atan(D(k) / 8)) for k in range(9)], "atan(k/8) for k = 0..8.")

    o.fit("mf_poly_exp2", "(2^f - 1)/f for |f| <= 1/128", lim(lambda f: (d_exp(f * LN2) - 1) / f, LN2),
          -1 / 128, 1 / 128, 4)
    r_hi = 0.0079
    assert rmax < r_hi
    o.fit("mf_poly_log", "(log(1+r) - r)/r^2 for |r| <= %g" % r_hi,
          lim(lambda r: (d_ln(1 + r) - r) / (r * r), D(-0.5)), -r_hi, r_hi, 4, relative=False)
    q = float((PI / 4) ** 2)
    o.fit("mf_poly_sin", "(sin(x) - x)/x^3 in z = x^2, x^2 <= (pi/4)^2",
          lim(lambda z: (d_sin(z.sqrt()) - z.sqrt()) / (z * z.sqrt()), D(-1) / 6), 0, q, 4, relative=False)
    o.fit("mf_poly_cos", "(cos(x) - 1 + x^2/2)/x^4 in z = x^2, x^2 <= (pi/4)^2",
          lim(lambda z: (d_cos(z.sqrt()) - 1 + z / 2) / (z * z), D(1) / 24), 0, q, 4, relative=False)
    o.fit("mf_poly_atan", "(atan(u) - u)/u^3 in z = u^2, |u| <= 1/16",
          lim(lambda z: (d_atan(z.sqrt()) - z.sqrt()) / (z * z.sqrt()), D(-1) / 3), 0, 1 / 256, 2,
          relative=False)

    # erf and erfc.
    o.fit("mf_poly_erf", "erf(x)/x in z = x^2, |x| <= 1",
          lim(lambda z: d_erf(z.sqrt()) / z.sqrt(), 2 / SQRT_PI), 0, 1, 8, grid=600)
    F = lambda x: d_erfc(x) * d_exp(x * x)
    rows = []
    worst = 0
    for i in range(6):
        a = 1 + 0.5 * i
        mid = a + 0.25
        coefs, err = remez(lambda u, mid=mid: F(u + D(mid)), -0.25, 0.25, 9, grid=400)
        rows.append(coefs)
        worst = max(worst, err)
        o.log.append("erfc F [%g, %g) deg 9: 2^%.1f" % (a, a + 0.5, math.log2(err)))
    o.array("double", "mf_poly_erfc_mid", [c for r in rows for c in r],
            "erfc(x) exp(x^2) on [1 + i/2, 1.5 + i/2), i = 0..5, in u = x - 1.25 - i/2: ten "
            "coefficients per interval (largest relative error 2^%.1f)." % math.log2(worst))
    G = lambda w: F(1 / w.sqrt()) / w.sqrt()
    rows = []
    worst = 0
    for a, b in ((4, 6.5), (6.5, 10.1)):
        coefs, err = remez(G, 1 / D(b) ** 2, 1 / D(a) ** 2, 7, grid=400)
        rows.append(coefs)
        worst = max(worst, err)
        o.log.append("erfc G [%g, %g) deg 7: 2^%.1f" % (a, b, math.log2(err)))
    o.array("double", "mf_poly_erfc_tail", [c for r in rows for c in r],
            "x erfc(x) exp(x^2) on [4, 6.5) and [6.5, 10.1) in w = 1/x^2: eight coefficients "
            "per interval (largest relative error 2^%.1f)." % math.log2(worst))

    # log Gamma near its zeros at 1 and 2, and the asymptotic series.
    o.fit("mf_poly_lgamma1", "lgamma(1+t)/t for |t| <= 1/8", lambda t: d_lgamma(1 + t) / t,
          -0.125, 0.125, 9, grid=400)
    o.fit("mf_poly_lgamma2", "lgamma(2+t)/t for |t| <= 1/4", lambda t: d_lgamma(2 + t) / t,
          -0.25, 0.25, 9, grid=400)
    stirling = []
    for k in range(1, 7):
        b = BERN[2 * k] / (2 * k * (2 * k - 1))
        stirling.append(b.numerator / b.denominator)
    o.array("double", "mf_stirling", stirling,
            "B(2k)/(2k(2k-1)), k = 1..6: the asymptotic series of log Gamma in 1/z^2.")

    head = ["// Generated by lib/mathf/gen_mathf_tables.py: do not edit.",
            "// Constants, tables and polynomial coefficients of the maths library (the",
            "// generator says how each is derived).",
            "#pragma once", "#include <stdint.h>", ""]
    write_if_changed(os.path.join(HERE, "mathf_tables.h"), "\n".join(head + o.h) + "\n")
    src = ["// Generated by lib/mathf/gen_mathf_tables.py: do not edit.",
           '#include "lib/mathf/mathf_tables.h"', ""]
    write_if_changed(os.path.join(HERE, "mathf_tables.cpp"), "\n".join(src + o.c) + "\n")
    for line in o.log:
        sys.stderr.write(line + "\n")


if __name__ == "__main__":
    main()
