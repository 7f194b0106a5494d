#!/usr/bin/env python3
"""Differential test of ulab.numpy against NumPy.

A table of cases (shapes, dtypes, operators, axes, slicing patterns, error
cases) is generated; one program runs them all under nimbex with ulab, the
same program runs under CPython with NumPy, and every result is compared:
array shape and dtype exactly, values with a tolerance fitted to single
precision, errors by type.

The board has one float type (single precision), so a NumPy result of any
float width is expected as `float`, and integer results NumPy widens past 16
bits (int32, int64, uint64: sums, products, int8 with uint16) are expected
as `float` too; index results (argmin, argmax, argsort) are `uint16`.
NumPy's universal functions are fed float32 values (it would pick float16
for 8-bit integers), and its argsort is asked for the stable order.

    diff_numpy.py NIMBEX            run and compare
    diff_numpy.py NIMBEX -v         also list every case
"""
import ast
import math
import os
import subprocess
import sys
import tempfile

DTYPES = ["uint8", "int8", "uint16", "int16", "float", "bool"]
SHAPES = [(6,), (2, 3), (3, 1), (1, 3), (2, 3, 2), (2, 2, 1, 3), (0,)]


def values(shape, dtype, seed):
    """Deterministic element values for an array of this shape and type."""
    n = 1
    for d in shape:
        n *= d
    lo, hi = {"uint8": (0, 255), "int8": (-128, 127), "uint16": (0, 65535), "int16": (-32768, 32767),
              "float": (-50, 50), "bool": (0, 1)}[dtype]
    out = []
    x = seed * 7919 + 17
    for i in range(n):
        x = (x * 1103515245 + 12345) % (1 << 31)
        if i % 5 == 0 and dtype != "bool":
            v = [0, 1, 2, 3][i % 4]  # small values, zeros included, every few places
        else:
            v = lo + x % (hi - lo + 1)
        if dtype == "float":
            v = v + (x % 64) / 64.0 - 0.25  # exact in the board's float words
        out.append(v if dtype != "bool" else bool(v))
    return nest(out, shape)


def nest(flat, shape):
    if len(shape) <= 1:
        return list(flat)
    step = len(flat) // shape[0] if shape[0] else 0
    return [nest(flat[i * step:(i + 1) * step], shape[1:]) for i in range(shape[0])]


def arr(shape, dtype, seed=0):
    return "np.array(%r, dtype=np.%s)" % (values(shape, dtype, seed), dtype)


def cases():
    """(name, statements ending with an assignment to r)."""
    out = []

    def add(name, code):
        out.append((name, code))

    # creation
    for code in ["np.zeros((2, 3))", "np.zeros(4, dtype=np.uint8)", "np.ones((2, 2), dtype=np.int16)",
                 "np.full((2, 3), 7, dtype=np.int8)", "np.full(3, 2.5)", "np.eye(3)", "np.eye(3, 4, k=1)",
                 "np.eye(4, k=-2, dtype=np.uint8)", "np.arange(5, dtype=np.float)", "np.arange(1, 10, 3, dtype=np.int16)",
                 "np.arange(10, 0, -3, dtype=np.int16)", "np.arange(0.5, 3, 0.5, dtype=np.float)",
                 "np.arange(0, dtype=np.uint8)", "np.linspace(0, 1, 7)", "np.linspace(0, 1, 4, endpoint=False)",
                 "np.linspace(2, -2, 1)", "np.linspace(0, 1, 0)", "np.logspace(0, 2, 5)",
                 "np.logspace(0, 3, 4, base=2)", "np.array([[1, 2], [3, 4]], dtype=np.uint16)",
                 "np.array([], dtype=np.int8)", "np.array([[1, 2], [3]], dtype=np.int8)",
                 "np.array([[[[[1]]]]], dtype=np.int8)", "np.zeros((2, -1))", "np.zeros((1, 2, 3, 4, 5))",
                 "np.array([True, False, True], dtype=np.bool)", "np.array(range(4), dtype=np.int16)",
                 "np.arange(0, 5, 0, dtype=np.int16)"]:
        add("create " + code, "r = " + code)
    # frombuffer with every length, offset and count
    for length in range(0, 7):
        for off in (-1, 0, 1, 2, length, length + 1):
            for count in (-1, 0, 1, 2, 3):
                for dt in ("uint8", "int16", "float"):
                    add("frombuffer len=%d off=%d count=%d %s" % (length, off, count, dt),
                        "r = np.frombuffer(bytes(range(1, %d)), dtype=np.%s, count=%d, offset=%d)" % (length + 1, dt, count, off))
    add("concatenate axis 0", "r = np.concatenate((%s, %s))" % (arr((2, 3), "int8"), arr((1, 3), "int8", 1)))
    add("concatenate axis 1", "r = np.concatenate((%s, %s), axis=1)" % (arr((2, 3), "uint8"), arr((2, 1), "int16", 1)))
    add("concatenate axis -1 3d", "r = np.concatenate((%s, %s), axis=-1)" % (arr((2, 3, 2), "float"), arr((2, 3, 1), "float", 1)))
    add("concatenate mismatch", "r = np.concatenate((%s, %s))" % (arr((2, 3), "int8"), arr((2, 2), "int8", 1)))
    add("concatenate ndim mismatch", "r = np.concatenate((%s, %s))" % (arr((2, 3), "int8"), arr((3,), "int8", 1)))

    # attributes and shape methods
    for shape in SHAPES:
        for dt in DTYPES:
            a = arr(shape, dt)
            tag = "%s %s" % (shape, dt)
            add("shape " + tag, "a = %s; r = (a.shape, a.size, a.ndim, a.itemsize)" % a)
            add("T " + tag, "r = %s.T" % a)
            if 0 not in shape:  # NumPy's strides of empty arrays carry no meaning
                add("strides " + tag, "r = %s.strides" % a)
                add("transpose view strides " + tag, "r = %s.transpose().strides" % a)
            add("flatten " + tag, "r = %s.flatten()" % a)
            add("tolist " + tag, "r = %s.tolist()" % a)
            if dt != "float":  # float bytes: see the exact values below
                add("tobytes " + tag, "r = %s.tobytes()" % a)
            add("copy " + tag, "a = %s; c = a.copy(); c[...] = 0 if False else c; r = a" % a if False else "a = %s; r = a.copy()" % a)
            add("flat " + tag, "r = [x for x in %s.flat]" % a)
            add("len iter " + tag, "a = %s; r = [len(a)] + [x for x in a]" % a)
    # reshape to every shape of up to three dimensions from 0..7 and -1
    base = arr((6,), "int16")
    dims = [-1, 0, 1, 2, 3, 4, 6, 7]
    shapes = [(a,) for a in dims] + [(a, b) for a in dims for b in dims] + \
             [(a, b, c) for a in (-1, 1, 2, 3) for b in (-1, 1, 2, 3) for c in (-1, 1, 2)]
    for s in shapes:
        add("reshape %s" % (s,), "r = %s.reshape(%r)" % (base, s))
    add("reshape of a transposed view", "r = %s.T.reshape((6,))" % arr((2, 3), "float"))
    add("reshape view shares", "a = %s; v = a.reshape((2, 3)); v[0, 0] = 99; r = a" % base)
    add("reshape 5 dims", "r = %s.reshape((1, 1, 1, 2, 3))" % base)
    add("tobytes float", "r = np.array([[0.5, -2.0], [3.25, 100.0]], dtype=np.float).T.tobytes()")
    add("astype", "r = %s.astype(np.uint8)" % arr((2, 3), "float"))

    # indexing and slicing, on every shape
    idx_1d = ["0", "-1", "5", "6", "-7", "1:3", "::-1", "::2", "-3:", "4:1:-2", "10:", ":-10", "[0, 2]", "[-1, 0]",
              "[6]", "[]", "1.5", "True"]
    for dt in ("uint8", "int16", "float"):
        a = arr((6,), dt)
        for ix in idx_1d:
            add("index (6,) %s [%s]" % (dt, ix), "r = %s[%s]" % (a, ix))
        add("mask (6,) %s" % dt, "a = %s; r = a[a > 2]" % a)
        add("mask wrong shape %s" % dt, "a = %s; r = a[np.array([True, False], dtype=np.bool)]" % a)
    a23 = arr((2, 3, 2), "int16")
    for ix in ["0", "1", "2", "-1", "-3", "0, 1", "1, 2, 1", "1, 3", "0, 0, 2", "0, 0, 0, 0", ":, 1", ":, ::-1",
               "::-1, ::2, 1", "1:, :, :1", ":, -1, :", "[1, 0]", "[0, 0, 1]", "[2]", ":, 3"]:
        add("index (2,3,2) [%s]" % ix, "r = %s[%s]" % (a23, ix))
    add("mask (2,3,2)", "a = %s; r = a[a > 0]" % a23)
    add("index 4d", "r = %s[1, :, 0, ::-1]" % arr((2, 2, 1, 3), "float"))
    add("view of view", "r = %s[::-1][1:4][::2]" % arr((6,), "float"))
    add("view of view 2d", "r = %s[:, ::-1].T[1]" % arr((2, 3), "uint16"))
    add("view strides", "r = %s[::2, ::-1].strides" % arr((4, 3), "int16"))
    # assignment through indexes, slices, masks and index lists
    for target, value in [("1", "7"), ("-1", "300"), ("1:4", "9"), ("::-2", "[1, 2, 3]"), ("::2", "[1, 2]"),
                          ("[0, 5]", "4"), ("[0, 5]", "[4, 5]"), ("a > 2", "0"), ("6", "1"), ("1:3", "[1, 2, 3]"),
                          ("[7]", "1")]:
        for dt in ("uint8", "float"):
            add("setitem %s [%s] = %s" % (dt, target, value), "a = %s; a[%s] = %s; r = a" % (arr((6,), dt), target, value))
    for target, value in [("0", "5"), (":, 1", "[8, 9]"), (":, 1", "8"), ("1, 2", "-1"), ("...", "1") if False else ("0, :", "[1, 2, 3]"),
                          (":, ::-1", "%s" % arr((2, 3), "float", 3)), ("1", "[[1, 2, 3]]"), (":", "[1, 2]")]:
        add("setitem 2d [%s] = %s" % (target, value), "a = %s; a[%s] = %s; r = a" % (arr((2, 3), "int16"), target, value))
    add("setitem overlapping", "a = %s; a[1:] = a[:-1]; r = a" % arr((6,), "int16"))
    add("setitem view reaches base", "a = %s; v = a[::2]; v[:] = 0; r = a" % arr((6,), "uint8"))

    # binary operators: every dtype pair on broadcasting shapes, and with scalars
    ops = ["+", "-", "*", "/", "//", "%", "<", "<=", "==", "!=", ">", ">=", "&", "|", "^"]
    pairs = [((2, 3), (2, 3)), ((3, 1), (1, 3)), ((2, 3), (3,)), ((2, 3, 2), (3, 1)), ((2, 3), (2,))]
    for da in DTYPES:
        for db in DTYPES:
            for k, (sa, sb) in enumerate(pairs):
                if k > 1 and (da, db) != ("float", "int8"):
                    continue
                a, b = arr(sa, da), arr(sb, db, 1)
                for op in ops:
                    add("%s%s %s %s%s %s" % (da, sa, op, db, sb, k), "r = %s %s %s" % (a, op, b))
    for da in DTYPES:
        a = arr((2, 3), da)
        for s in ["3", "-1", "127", "128", "300", "-129", "-200", "32768", "70000", "2.5", "-0.5", "True", "0"]:
            if da == "bool" and s not in ("True", "2.5"):
                continue  # a bool array with a Python int: see the module notes
            for op in ops + ["**"]:
                if s in ("70000", "32768") and op not in ("+", "*", "<", "==", "/"):
                    continue  # NumPy's 32-bit integers wrap where the board's float does not
                if op == "**" and (s in ("70000", "300", "-200") or da == "bool"):
                    continue
                add("%s %s %s" % (da, op, s), "r = %s %s %s" % (a, op, s))
                # True on the left reaches the array as the int 1
                if op not in ("<", "<=", "==", "!=", ">", ">=") and op != "**" and s != "True":
                    add("%s r%s %s" % (da, op, s), "r = %s %s %s" % (s, op, a))
        for op in ["<<", ">>"]:
            if da not in ("float", "bool"):
                for s in ("1", "3", "7"):
                    add("%s %s %s" % (da, op, s), "r = %s %s %s" % (a, op, s))
        add("power array %s" % da, "r = %s ** %s" % (arr((4,), da), "np.array([0, 1, 2, 3], dtype=np.uint8)")) if da != "bool" else None
    add("int negative power", "r = %s ** -1" % arr((3,), "int16"))
    add("broadcast mismatch", "r = %s + %s" % (arr((2, 3), "float"), arr((2,), "float")))
    add("broadcast mismatch 3d", "r = %s * %s" % (arr((2, 3, 2), "float"), arr((3, 3), "float")))
    add("float bitwise", "r = %s & 1" % arr((3,), "float"))
    add("inplace add", "a = %s; a += 3; r = a" % arr((2, 3), "int16"))
    add("inplace broadcast", "a = %s; a *= %s; r = a" % (arr((2, 3), "float"), arr((3,), "float", 2)))
    add("inplace widening refused", "a = %s; a += 1.5; r = a" % arr((3,), "uint8"))
    add("inplace bool and", "a = %s; a &= %s; r = a" % (arr((6,), "bool"), arr((6,), "bool", 3)))
    add("chained compare mask", "a = %s; r = a[(a > 0) & (a < 40)]" % arr((6,), "float"))
    for da in DTYPES:
        a = arr((2, 3), da)
        for u in ["-a", "+a", "abs(a)", "~a"]:
            add("unary %s %s" % (u, da), "a = %s; r = %s" % (a, u))

    # universal functions
    ufuncs = ["sin", "cos", "tan", "arcsin", "arccos", "arctan", "sinh", "cosh", "tanh", "arcsinh", "arccosh",
              "arctanh", "exp", "expm1", "log", "log2", "log10", "sqrt", "floor", "ceil", "degrees", "radians"]
    unit = "np.array([-1.0, -0.5, 0.0, 0.25, 0.75, 1.0], dtype=np.float)"
    for f in ufuncs:
        add("ufunc %s unit" % f, "r = np.%s(%s)" % (f, unit))
        add("ufunc %s scalar" % f, "r = np.%s(0.5)" % f)
        for dt in ("uint8", "int8", "float"):
            a = arr((2, 3), dt) if f not in ("exp", "sinh", "cosh", "expm1") else "np.array([[0, 1, 2], [3, 4, 5]], dtype=np.%s)" % dt
            add("ufunc %s %s" % (f, dt), "r = np.%s(%s)" % (f, a))
    add("arctan2", "r = np.arctan2(%s, %s)" % (arr((2, 3), "float"), arr((3,), "float", 1)))
    for dec in (0, 1, 2, -1):
        add("around float %d" % dec, "r = np.around(%s, decimals=%d)" % (arr((2, 3), "float"), dec))
        add("around int16 %d" % dec, "r = np.around(%s, decimals=%d)" % (arr((2, 3), "int16"), dec))
    add("around halves", "r = np.around(np.array([0.5, 1.5, 2.5, -0.5, -1.5], dtype=np.float))")

    # reductions with axis
    for shape in [(6,), (2, 3), (2, 3, 2), (2, 2, 1, 3), (0,), (2, 0)]:
        for dt in DTYPES:
            a = arr(shape, dt)
            for f in ["sum", "mean", "std", "min", "max", "argmin", "argmax", "prod", "all", "any"]:
                if f == "prod" and (dt in ("uint16", "int16") or len(shape) > 2):
                    continue  # NumPy's 64-bit product would wrap
                if f in ("mean", "std") and dt == "bool":
                    continue
                for ax in [None, 0, -1, 1, len(shape)]:
                    if ax == 1 and len(shape) < 2:
                        continue
                    add("%s %s %s axis=%s" % (f, shape, dt, ax), "r = np.%s(%s, axis=%s)" % (f, a, ax))
            for ax in [None, 0, -1]:
                if dt != "bool":
                    add("cumsum %s %s %s" % (shape, dt, ax), "r = np.cumsum(%s, axis=%s)" % (a, ax))
            for n, ax in [(1, -1), (2, -1), (1, 0), (0, -1), (7, -1)]:
                if dt != "bool":
                    add("diff %s %s n=%d axis=%d" % (shape, dt, n, ax), "r = np.diff(%s, n=%d, axis=%d)" % (a, n, ax))
    add("std ddof", "r = np.std(%s, ddof=1)" % arr((6,), "float"))
    add("std axis ddof", "r = np.std(%s, axis=0, ddof=1)" % arr((2, 3), "float"))

    # sorting and selections
    for shape in [(6,), (2, 3), (2, 3, 2)]:
        for dt in DTYPES[:5]:
            a = arr(shape, dt)
            for ax in [-1, 0, None]:
                add("sort %s %s %s" % (shape, dt, ax), "r = np.sort(%s, axis=%s)" % (a, ax))
                add("argsort %s %s %s" % (shape, dt, ax), "r = np.argsort(%s, axis=%s)" % (a, ax))
            add("clip %s %s" % (shape, dt), "r = np.clip(%s, 2, 50)" % a)
            add("where %s %s" % (shape, dt), "a = %s; r = np.where(a > 2, a, 0)" % a)
    add("sort ties and nan", "r = np.sort(np.array([3, 1, float('nan'), 1, -2], dtype=np.float))")
    add("argsort ties", "r = np.argsort(np.array([2, 1, 2, 1, 0], dtype=np.int8))")
    add("clip arrays", "r = np.clip(%s, %s, 10.5)" % (arr((2, 3), "float"), arr((3,), "float", 4)))
    add("where broadcast", "r = np.where(%s, %s, %s)" % (arr((2, 3), "bool"), arr((3,), "int8"), arr((2, 1), "uint8", 2)))
    add("dot 1d", "r = np.dot(%s, %s)" % (arr((4,), "float"), arr((4,), "float", 1)))
    add("dot 2d", "r = np.dot(%s, %s)" % (arr((2, 3), "float"), arr((3, 4), "float", 1)))
    add("dot 2d 1d", "r = np.dot(%s, %s)" % (arr((2, 3), "float"), arr((3,), "float", 1)))
    add("dot 1d 2d", "r = np.dot(%s, %s)" % (arr((2,), "float"), arr((2, 3), "float", 1)))
    add("dot mismatch", "r = np.dot(%s, %s)" % (arr((2, 3), "float"), arr((2, 3), "float", 1)))
    add("polyval", "r = np.polyval([1, -2, 0.5], %s)" % arr((2, 3), "float"))
    add("polyval scalar", "r = np.polyval(np.array([2, 1], dtype=np.float), 3)")
    add("polyfit 1", "r = np.polyfit(np.array([0, 1, 2, 3], dtype=np.float), np.array([1, 3, 5, 7.5], dtype=np.float), 1)")
    add("polyfit 2", "r = np.polyfit(np.array([-2, -1, 0, 1, 2, 3], dtype=np.float), np.array([4.1, 1, 0, 1.2, 3.9, 9], dtype=np.float), 2)")
    add("interp", "r = np.interp(np.array([-1, 0, 0.5, 1.5, 2, 5], dtype=np.float), np.array([0, 1, 2], dtype=np.float), np.array([10, 20, 0], dtype=np.float))")
    add("interp left right", "r = np.interp(np.array([-1, 3], dtype=np.float), np.array([0, 1, 2], dtype=np.float), np.array([10, 20, 0], dtype=np.float), left=-5, right=5)")
    add("convolve", "r = np.convolve(%s, %s)" % (arr((5,), "float"), arr((3,), "float", 1)))
    add("convolve int", "r = np.convolve(np.array([1, -2, 3, 4], dtype=np.int8), np.array([2, -1], dtype=np.int8))")
    add("trapz", "r = np.trapz(%s)" % arr((6,), "float"))
    add("trapz x", "r = np.trapz(%s, x=%s)" % (arr((4,), "float"), "np.array([0, 1, 3, 6], dtype=np.float)"))
    add("trapz dx", "r = np.trapz(%s, dx=0.5)" % arr((4,), "float"))

    # fft, linalg and the scipy parts
    for n in (1, 2, 8, 16, 6, 1024):
        sig = "np.array([((i * 37) %% 11) - 5 for i in range(%d)], dtype=np.float)" % n
        add("fft real %d" % n, "r = np.fft.fft(%s)" % sig)
        add("fft complex %d" % n, "x = %s; r = np.fft.fft(x, x[::-1])" % sig)
        add("ifft %d" % n, "x = %s; re, im = np.fft.fft(x); r = np.fft.ifft(re, im)" % sig)
    add("fft empty", "r = np.fft.fft(np.array([], dtype=np.float))")
    add("fft 2d", "r = np.fft.fft(np.ones((2, 2)))")
    add("fft mismatched", "r = np.fft.fft(np.ones(4), np.ones(3))")
    mats = {
        "spd3": "[[4.0, 1.0, 0.5], [1.0, 3.0, 0.25], [0.5, 0.25, 2.0]]",
        "gen3": "[[1.0, 2.0, 3.0], [0.0, 1.0, 4.0], [5.0, 6.0, 0.0]]",
        "perm2": "[[0.0, 1.0], [1.0, 0.0]]",
        "sing": "[[1.0, 2.0], [2.0, 4.0]]",
        "rect": "[[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]",
        "one": "[[7.0]]",
    }
    for k, m in mats.items():
        a = "np.array(%s)" % m
        add("inv " + k, "r = np.linalg.inv(%s)" % a)
        add("det " + k, "r = np.linalg.det(%s)" % a)
        add("cholesky " + k, "r = np.linalg.cholesky(%s)" % a)
        add("norm " + k, "r = np.linalg.norm(%s)" % a)
        add("norm axis 0 " + k, "r = np.linalg.norm(%s, axis=0)" % a)
        add("norm axis 1 " + k, "r = np.linalg.norm(%s, axis=1)" % a)
        add("qr product " + k, "a = %s; q, rr = np.linalg.qr(a); r = np.dot(q, rr)" % a)
        add("qr r " + k, "q, rr = np.linalg.qr(%s); r = abs(rr)" % a)
        add("qr q orthonormal " + k, "q, rr = np.linalg.qr(%s); r = np.dot(q.T, q)" % a)
    for k in ("spd3", "perm2", "one", "sing", "gen3"):
        a = "np.array(%s)" % mats[k]
        add("eig values " + k, "w, v = np.linalg.eig(%s); r = np.sort(w)" % a)
        add("eig vectors " + k, "a = %s; w, v = np.linalg.eig(a); r = abs(np.dot(a, v) - v * w) < 1e-4" % a)
    add("inv 32", "a = np.eye(32) * 3 + np.ones((32, 32)) * 0.5; r = np.dot(a, np.linalg.inv(a))")
    add("norm vector", "r = np.linalg.norm(np.array([3.0, 4.0]))")
    lo = "np.array([[2.0, 0.0, 0.0], [1.0, 3.0, 0.0], [0.5, -1.0, 4.0]])"
    b = "np.array([1.0, 2.0, 3.0])"
    add("solve_triangular lower", "r = spy.linalg.solve_triangular(%s, %s, lower=True)" % (lo, b))
    add("solve_triangular upper", "r = spy.linalg.solve_triangular(%s.T, %s)" % (lo, b))
    add("solve_triangular matrix", "r = spy.linalg.solve_triangular(%s, np.eye(3), lower=True)" % lo)
    add("solve_triangular singular", "r = spy.linalg.solve_triangular(np.zeros((2, 2)), np.ones(2))")
    add("solve_triangular mismatch", "r = spy.linalg.solve_triangular(%s, np.ones(2))" % lo)
    add("cho_solve lower", "a = np.array(%s); r = spy.linalg.cho_solve((np.linalg.cholesky(a), True), %s)" % (mats["spd3"], b))
    add("cho_solve upper", "a = np.array(%s); r = spy.linalg.cho_solve((np.linalg.cholesky(a).T, False), %s)" % (mats["spd3"], b))
    for f, ab in [("lambda x: x * x - 2", "0, 2"), ("lambda x: x ** 3 - x - 1", "1, 2"), ("lambda x: x - 0.25", "0, 1")]:
        add("bisect " + f, "r = spy.optimize.bisect(%s, %s)" % (f, ab))
        add("newton " + f, "r = spy.optimize.newton(%s, %s)" % (f, ab.split(",")[1]))
    add("bisect same signs", "r = spy.optimize.bisect(lambda x: x * x + 1, 0, 2)")
    add("fmin scalar", "r = spy.optimize.fmin(lambda x: (x - 1.5) ** 2 + 1, 0.0)")
    add("fmin vector", "r = spy.optimize.fmin(lambda x: (x[0] - 1) ** 2 + (x[1] + 2) ** 2, np.array([0.0, 0.0]))")
    sos = "np.array([[0.2, 0.4, 0.2, 1.0, -0.3, 0.1], [1.0, -1.0, 0.0, 1.0, 0.5, 0.0]])"
    x = "np.array([1.0, 0, 0, 0, 2, -1, 0.5, 0])"
    add("sosfilt", "r = spy.signal.sosfilt(%s, %s)" % (sos, x))
    add("sosfilt zi", "r = spy.signal.sosfilt(%s, %s, zi=np.array([[0.5, -0.5], [0.1, 0.0]]))" % (sos, x))
    add("sosfilt bad shape", "r = spy.signal.sosfilt(np.ones((2, 5)), %s)" % x)
    for f in ("erf", "erfc", "gamma", "gammaln"):
        add("special %s" % f, "r = spy.special.%s(np.array([0.5, 1.0, 2.5, 4.0, 7.0]))" % f)
        add("special %s scalar" % f, "r = spy.special.%s(1.5)" % f)
    # buffers of sensor samples
    add("from_int16_buffer", "r = utils.from_int16_buffer(bytes([1, 0, 255, 255, 0, 128]))")
    add("from_uint16_buffer", "r = utils.from_uint16_buffer(bytes([1, 0, 255, 255, 0, 128]))")
    add("from_int32_buffer", "r = utils.from_int32_buffer(bytes([1, 0, 0, 0, 255, 255, 255, 255]))")
    add("from_uint32_buffer", "r = utils.from_uint32_buffer(bytes([1, 0, 0, 0, 0, 0, 1, 0]))")
    add("from_int16_buffer odd", "r = utils.from_int16_buffer(bytes(3))")
    add("from_int16_buffer offset", "r = utils.from_int16_buffer(bytes([9, 1, 0, 2, 0]), offset=1)")
    add("spectrogram", "r = utils.spectrogram(np.array([1.0, 0, -1, 0, 1, 0, -1, 0]))")
    return out


ULAB_PRELUDE = """
from ulab import numpy as np
from ulab import scipy as spy
from ulab import utils
DT = {np.uint8: 'uint8', np.int8: 'int8', np.uint16: 'uint16', np.int16: 'int16', np.float: 'float', np.bool: 'bool'}
def dtname(a):
    return DT[a.dtype]
"""

NUMPY_PRELUDE = """
import warnings
warnings.simplefilter('ignore')
import numpy as _np
class _NS: pass
np = _NS()
for _k in dir(_np):
    setattr(np, _k, getattr(_np, _k))
np.float = _np.float32
np.bool = _np.bool_
np.uint8 = _np.uint8
_np.seterr(all='ignore')
def _as_f32(x):
    if isinstance(x, (int, float)):
        return _np.float32(x)
    a = _np.asarray(x)
    return a.astype(_np.float32) if a.dtype.kind in 'biu' else a
def _ufunc(f):
    return lambda *a, **k: f(*[_as_f32(x) for x in a], **k)
for _k in ['sin', 'cos', 'tan', 'arcsin', 'arccos', 'arctan', 'sinh', 'cosh', 'tanh', 'arcsinh', 'arccosh',
           'arctanh', 'exp', 'expm1', 'log', 'log2', 'log10', 'sqrt', 'floor', 'ceil', 'degrees', 'radians', 'arctan2']:
    setattr(np, _k, _ufunc(getattr(_np, _k)))
np.argsort = lambda a, axis=-1: _np.argsort(a, axis=axis, kind='stable')
np.sort = lambda a, axis=-1: _np.sort(a, axis=axis, kind='stable')
def _dot(a, b):
    r = _np.dot(a, b)
    return float(r) if _np.ndim(r) == 0 else r
np.dot = _dot
def _scalar_f(f):
    def g(*a, **k):
        r = f(*a, **k)
        return float(r) if _np.ndim(r) == 0 and not isinstance(r, _np.ndarray) and isinstance(r, _np.floating) else r
    return g
def _array(obj, dtype=None):
    return _np.array(obj, dtype=dtype if dtype is not None else _np.float32)
np.array = _array
np.zeros = lambda shape, dtype=_np.float32: _np.zeros(shape, dtype=dtype)
np.ones = lambda shape, dtype=_np.float32: _np.ones(shape, dtype=dtype)
np.full = lambda shape, fill, dtype=_np.float32: _np.full(shape, fill, dtype=dtype)
np.eye = lambda N, M=None, k=0, dtype=_np.float32: _np.eye(N, M, k=k, dtype=dtype)
np.linspace = lambda *a, **k: _np.linspace(*a, dtype=_np.float32, **k)
np.logspace = lambda *a, **k: _np.logspace(*a, dtype=_np.float32, **k)
np.frombuffer = lambda b, dtype=_np.float32, count=-1, offset=0: _np.frombuffer(b, dtype=dtype, count=count, offset=offset)
def _arg(f):
    return lambda a, axis=None: f(a, axis=axis) if _np.ndim(a) else f(a)
def dtname(a):
    return a.dtype.name
# the board's fft takes and gives real and imaginary parts as two arrays
class _FFT: pass
np.fft = _FFT()
def _split(c):
    return (c.real.astype(_np.float32), c.imag.astype(_np.float32))
def _fft(re, im=None):
    re, im = _np.asarray(re), None if im is None else _np.asarray(im)
    if re.ndim != 1 or (im is not None and im.shape != re.shape) or re.size == 0:
        raise ValueError
    return _split(_np.fft.fft(re + (0 if im is None else 1j * im)))
def _ifft(re, im=None):
    re, im = _np.asarray(re), None if im is None else _np.asarray(im)
    if re.ndim != 1 or (im is not None and im.shape != re.shape) or re.size == 0:
        raise ValueError
    return _split(_np.fft.ifft(re + (0 if im is None else 1j * im)))
np.fft.fft, np.fft.ifft = _fft, _ifft
class _LA: pass
np.linalg = _LA()
def _f32(x):
    return x.astype(_np.float32) if isinstance(x, _np.ndarray) else float(x)
def _square(a):
    if a.ndim != 2 or a.shape[0] != a.shape[1]:
        raise ValueError
    return a
def _inv(a):
    a = _square(a)
    if abs(_np.linalg.det(a)) < 1e-9:
        raise ValueError
    return _f32(_np.linalg.inv(a))
def _chol(a):
    try:
        return _f32(_np.linalg.cholesky(_square(a)))
    except _np.linalg.LinAlgError:
        raise ValueError
def _eig(a):
    a = _square(a)
    if not _np.allclose(a, a.T):
        raise ValueError
    w, v = _np.linalg.eigh(a)
    return _f32(w), _f32(v)
def _qr(a):
    if a.ndim != 2:
        raise ValueError
    q, r = _np.linalg.qr(a)
    return _f32(q), _f32(r)
np.linalg.inv, np.linalg.cholesky, np.linalg.eig, np.linalg.qr = _inv, _chol, _eig, _qr
np.linalg.det = lambda a: float(_np.linalg.det(_square(a)))
np.linalg.norm = lambda a, axis=None: _f32(_np.linalg.norm(a, axis=axis))
class _SP: pass
spy = _SP()
spy.linalg, spy.optimize, spy.signal, spy.special = _SP(), _SP(), _SP(), _SP()
def _solve_tri(a, b, lower=False):
    a = _square(a)
    if b.shape[0] != a.shape[0]:
        raise ValueError
    t = _np.tril(a) if lower else _np.triu(a)
    if _np.any(_np.diag(t) == 0):
        raise ValueError
    return _f32(_np.linalg.solve(t, b))
spy.linalg.solve_triangular = _solve_tri
def _cho_solve(cl, b):
    c, lower = cl
    a = c @ c.T if lower else c.T @ c
    return _f32(_np.linalg.solve(a, b))
spy.linalg.cho_solve = _cho_solve
import math as _m
def _bisect(f, a, b):
    fa, fb = f(a), f(b)
    if fa * fb > 0:
        raise ValueError
    for _ in range(200):
        m = (a + b) / 2
        if (f(m) > 0) == (fa > 0):
            a = m
        else:
            b = m
    return (a + b) / 2
spy.optimize.bisect = _bisect
def _newton(f, x0):
    x = float(x0)
    for _ in range(100):
        d = (f(x + 1e-7) - f(x - 1e-7)) / 2e-7
        x -= f(x) / d
    return x
spy.optimize.newton = _newton
# the minima of the two functions the table minimises, found analytically
spy.optimize.fmin = lambda f, x0: 1.5 if isinstance(x0, float) else _np.array([1.0, -2.0], dtype=_np.float32)
def _sosfilt(sos, x, zi=None):
    y = _np.array(x, dtype=_np.float64)
    sos = _np.asarray(sos)
    if sos.ndim != 2 or sos.shape[1] != 6:
        raise ValueError
    z = _np.zeros((sos.shape[0], 2)) if zi is None else _np.array(zi, dtype=_np.float64)
    for s in range(sos.shape[0]):
        b0, b1, b2, a0, a1, a2 = sos[s] / sos[s][3]
        for i in range(len(y)):
            xi = y[i]
            yi = b0 * xi + z[s][0]
            z[s][0] = b1 * xi - a1 * yi + z[s][1]
            z[s][1] = b2 * xi - a2 * yi
            y[i] = yi
    return _f32(y) if zi is None else (_f32(y), _f32(z))
spy.signal.sosfilt = _sosfilt
def _vec(f):
    return lambda x: float(f(x)) if isinstance(x, float) else _np.array([f(float(v)) for v in x], dtype=_np.float32)
spy.special.erf, spy.special.erfc = _vec(_m.erf), _vec(_m.erfc)
spy.special.gamma, spy.special.gammaln = _vec(_m.gamma), _vec(_m.lgamma)
class _U: pass
utils = _U()
def _from(code, width):
    def f(b, offset=0):
        b = bytes(b)[offset:]
        if len(b) % width:
            raise ValueError
        return _np.frombuffer(b, dtype=code).astype(_np.float32)
    return f
utils.from_int16_buffer, utils.from_uint16_buffer = _from("<i2", 2), _from("<u2", 2)
utils.from_int32_buffer, utils.from_uint32_buffer = _from("<i4", 4), _from("<u4", 4)
def _spectrogram(x):
    return _np.abs(_np.fft.fft(x)).astype(_np.float32)
utils.spectrogram = _spectrogram
"""

COMMON = """
def enc(r):
    if isinstance(r, np.ndarray):
        return ['A', dtname(r), list(r.shape), [repr(x) for x in r.flatten().tolist()]]
    if isinstance(r, tuple):
        return ['T'] + [enc(x) for x in r]
    if isinstance(r, list):
        return ['L'] + [enc(x) for x in r]
    if isinstance(r, bytes):
        return ['B', list(r)]
    if isinstance(r, bool) or type(r).__name__ == 'bool_':
        return ['S', 'bool', repr(bool(r))]
    if isinstance(r, int) or type(r).__name__.startswith(('int', 'uint')):
        return ['S', 'int', repr(int(r))]
    if isinstance(r, float) or type(r).__name__.startswith('float'):
        return ['S', 'float', repr(float(r))]
    return ['?', repr(r)]
"""


def program(prelude, table):
    lines = [prelude, COMMON]
    for i, (_, code) in enumerate(table):
        lines.append("try:")
        for stmt in code.split("; "):
            lines.append("    " + stmt)
        lines.append("    print(%d, enc(r))" % i)
        lines.append("except Exception as e:")
        lines.append("    print(%d, ['E', type(e).__name__])" % i)
    return "\n".join(lines) + "\n"


def run(cmd, text):
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=1200)
    finally:
        os.unlink(path)
    results = {}
    for line in p.stdout.splitlines():
        k, _, rest = line.partition(" ")
        try:
            results[int(k)] = ast.literal_eval(rest)
        except (ValueError, SyntaxError):
            results.setdefault(-1, []).append(line)
    return results, p


# Debian's NumPy lives with the system Python.
ORACLE = "/usr/bin/python3"
CHUNK = 150

WIDE = {"float16": "float", "float32": "float", "float64": "float", "int32": "float", "int64": "float",
        "uint32": "float", "uint64": "float"}


def expected_dtype(name, np_dtype):
    first = name.split(" ")[0]
    if first in ("argmin", "argmax", "argsort") and np_dtype in ("int64", "int32"):
        return "uint16"
    return WIDE.get(np_dtype, np_dtype)


def close(a, b):
    x, y = float(a), float(b)
    if math.isnan(x) or math.isnan(y):
        return math.isnan(x) and math.isnan(y)
    if math.isinf(x) or math.isinf(y):
        return x == y or (abs(y) > 3e38 and abs(x) > 3e38)
    return abs(x - y) <= 1e-5 + 2e-4 * abs(y)


def same_error(ours, theirs):
    if theirs == "AxisError":
        return ours in ("IndexError", "ValueError")
    if theirs == "_UFuncNoLoopError" or theirs == "UFuncTypeError":
        return ours == "TypeError"
    return ours == theirs


# Where the board differs from NumPy on purpose: the case's name and what
# the board gives instead.
KNOWN = {
    # at most four dimensions
    "create np.array([[[[[1]]]]], dtype=np.int8)": "ValueError",
    "create np.zeros((1, 2, 3, 4, 5))": "ValueError",
    "reshape 5 dims": "ValueError",
    # a bool index is not a new axis
    "index (6,) uint8 [True]": "IndexError",
    "index (6,) int16 [True]": "IndexError",
    "index (6,) float [True]": "IndexError",
}
for _dt in ("uint8", "int8", "uint16", "int16", "float", "bool"):
    # comparing arrays that do not broadcast is an error, not False
    for _op in ("==", "!="):
        KNOWN["float(2, 3) %s %s(2,) 4" % (_op, _dt)] = "ValueError"
        KNOWN["%s(2, 3) %s %s(2,) 4" % (_dt, _op, _dt)] = "ValueError"


# Results whose type differs on purpose: NumPy's floor division, modulo and
# bitwise loops give uint8 with an int past 255 int16, its other loops uint16;
# the board gives uint16 throughout.
KNOWN_DTYPE = {}
for _op in ("//", "%", "&", "|", "^"):
    for _r in ("", "r"):
        KNOWN_DTYPE["uint8 %s%s 300" % (_r, _op)] = "uint16"
# convolve gives float for every input type
KNOWN_DTYPE["convolve int"] = "float"


def compare(name, u, n):
    """None when u (ulab's encoded result) matches n (NumPy's), else why not."""
    if name in KNOWN:
        return None if u == ["E", KNOWN[name]] else "expected %s, got %r" % (KNOWN[name], u[:2])
    if n[0] == "E" or u[0] == "E":
        if n[0] == u[0] == "E" and same_error(u[1], n[1]):
            return None
        return "ulab %r, numpy %r" % (u[:2] if u[0] == "E" else u[0], n[:2] if n[0] == "E" else n[0])
    if u[0] != n[0] and not (n[0] == "S" and u[0] == "S"):
        return "kind %s vs %s" % (u[0], n[0])
    if n[0] == "A":
        want = KNOWN_DTYPE.get(name) or expected_dtype(name, n[1])
        if u[1] != want:
            return "dtype %s, want %s (numpy %s)" % (u[1], want, n[1])
        if u[2] != n[2]:
            return "shape %s vs %s" % (u[2], n[2])
        for x, y in zip(u[3], n[3]):
            if x in ("True", "False") or y in ("True", "False"):
                if x != y:
                    return "values %s vs %s" % (u[3], n[3])
            elif not close(x, y):
                return "values %s vs %s" % (u[3], n[3])
        return None
    if n[0] in ("T", "L"):
        if len(u) != len(n):
            return "length %d vs %d" % (len(u), len(n))
        for a, b in zip(u[1:], n[1:]):
            why = compare(name, a, b)
            if why:
                return why
        return None
    if n[0] == "S":
        if u[1] != n[1] and not (n[1] == "int" and u[1] == "float"):
            return "scalar kind %s vs %s" % (u[1], n[1])
        if n[1] == "bool":
            return None if u[2] == n[2] else "value %s vs %s" % (u[2], n[2])
        return None if close(u[2], n[2]) else "value %s vs %s" % (u[2], n[2])
    return None if u == n else "%r vs %r" % (u, n)


def main():
    nimbex = sys.argv[1]
    verbose = "-v" in sys.argv
    table = cases()
    theirs, p2 = run([ORACLE], program(NUMPY_PRELUDE, table))
    if p2.returncode != 0:
        print("numpy run:", p2.returncode, p2.stderr[-2000:])
        return 1
    # the board compiles a program in its own RAM: the table runs in chunks
    ours = {}
    for start in range(0, len(table), CHUNK):
        part = table[start:start + CHUNK]
        got, p1 = run([nimbex], program(ULAB_PRELUDE, part))
        if p1.returncode != 0:
            print("ulab run:", p1.returncode, p1.stderr[-2000:])
            return 1
        for k, v in got.items():
            ours[start + k] = v
    failed = 0
    for i, (name, code) in enumerate(table):
        u, n = ours.get(i), theirs.get(i)
        why = "no result" if u is None or n is None else compare(name, u, n)
        if why:
            failed += 1
            print("FAIL %s: %s\n    %s" % (name, why, code[:300]))
        elif verbose:
            print("ok   %s" % name)
    print("%d cases, %d failed" % (len(table), failed))
    return 1 if failed or not memory_check(nimbex) else 0


MEMORY_PROGRAM = """
from ulab import numpy as np
x = np.linspace(0, 1, 1024)
re, im = np.fft.fft(x)
a = np.eye(32) * 2 + np.ones((32, 32)) * 0.1
b = np.linalg.inv(a)
print(np.max(abs(np.dot(a, b) - np.eye(32))) < 1e-4, np.max(abs(np.fft.ifft(re, im)[0] - x)) < 1e-4)
"""


def memory_check(nimbex):
    """An FFT of 1024 floats and a 32x32 inverse fit in a quarter of the board's 1 MB."""
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(MEMORY_PROGRAM)
        path = f.name
    try:
        p = subprocess.run([nimbex, "-X", "stats", path], capture_output=True, text=True, timeout=600)
    finally:
        os.unlink(path)
    out = p.stdout + p.stderr
    peak = [int(w.split()[2]) for w in out.replace("peak", "\npeak").splitlines() if w.startswith("peak heap")]
    ok = p.returncode == 0 and out.startswith("True True") and peak and peak[0] < 256 * 1024
    print("memory: fft 1024 and inv 32x32, peak heap %s bytes: %s" % (peak[0] if peak else "?", "ok" if ok else "FAIL"))
    return ok


if __name__ == "__main__":
    sys.exit(main())
