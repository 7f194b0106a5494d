#!/usr/bin/env python3
"""Writes seq_cases.inc: expected results for arrays, memoryview casts, half
floats, ranges at the 32-bit edges and deque operations, computed with
python3. Element sizes are those of this system ('l' and 'L' are 4 bytes),
so packed forms come from the struct module with explicit sizes. Each table
is guarded by CASES_<NAME>. Run from this directory:
python3 gen_seq_cases.py > seq_cases.inc"""

import collections
import itertools
import random
import struct

random.seed(6)
N = None
out = []

SIZED = {'b': 'b', 'B': 'B', 'h': 'h', 'H': 'H', 'i': 'i', 'I': 'I', 'l': 'i', 'L': 'I', 'q': 'q', 'Q': 'Q'}


def cstr(s):
    return '"' + s + '"'


def ints(v):
    return "{" + ", ".join(str(x) for x in v) + "}"


def opt(v):
    return "NONE" if v is None else str(v)


def b(x):
    return "true" if x else "false"


# Storing one integer into an array of each integer code: (code, value,
# accepted, packed little-endian bytes as hex).
out.append("#ifdef CASES_ARRAY_STORE")
out.append("static const ArrayStoreCase array_store_cases[] = {")
edges = [0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, 32768, -32768, -32769, 65535, 65536,
         2**30 - 1, 2**30, -2**30, -2**30 - 1, 2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32 - 1, 2**32,
         2**63 - 1, 2**63, -2**63, -2**63 - 1, 2**64 - 1, 2**64, 12345678901234]
for code, sc in SIZED.items():
    for v in edges:
        try:
            packed = struct.pack('<' + sc, v).hex()
            ok = True
        except struct.error:
            packed, ok = "", False
        out.append("    {'%s', %s, %s, %s}," % (code, cstr(str(v)), b(ok), cstr(packed)))
out.append("};")
out.append("#endif")

# Printed forms of arrays built from a list of integers.
out.append("#ifdef CASES_ARRAY_REPR")
out.append("static const ArrayReprCase array_repr_cases[] = {")
for code, vals in [('b', []), ('h', [1, -2, 3]), ('H', [0, 65535]), ('i', [-2**31, 2**31 - 1]),
                   ('I', [0, 2**32 - 1, 2**30]), ('l', [7]), ('L', [4000000000]), ('q', [-2**63, 2**63 - 1]),
                   ('Q', [2**64 - 1, 1]), ('B', [1, 2, 255])]:
    r = "array('%s'" % code + (", %s)" % vals if vals else ")")
    out.append("    {'%s', {%s}, %s}," % (code, ", ".join(cstr(str(v)) for v in vals), cstr(r)))
out.append("};")
out.append("#endif")

# Slice assignment a[start:stop] = repl (step 1) on integer lists, and the
# resulting list (the same for bytearray and array).
out.append("#ifdef CASES_SLICE_STORE")
out.append("static const SliceStoreCase slice_store_cases[] = {")
bases = [[], [1], [1, 2, 3, 4, 5], list(range(10, 30))]
bounds = [N, 0, 1, 2, -1, -3, 4, 100, -100]
repls = [[], [9], [7, 8], [6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6]]
for base, start, stop, repl in itertools.product(bases, bounds, bounds, repls):
    if random.random() < 0.6 and len(base) > 1:
        continue
    v = list(base)
    v[start:stop] = repl
    out.append("    {%s, %s, %s, %s, %s}," % (ints(base), opt(start), opt(stop), ints(repl), ints(v)))
out.append("};")
out.append("#endif")

# Ordering and equality of unsigned arrays with the same code: results of
# < <= == > >= (CPython compares arrays element by element).
out.append("#ifdef CASES_ARRAY_CMP")
out.append("static const ArrayCmpCase array_cmp_cases[] = {")
lists = {'B': [[], [0], [1], [255], [1, 2], [2, 1], [1, 2, 3]],
         'H': [[], [1], [256], [255], [1, 256], [256, 1], [65535], [0, 65535], [1, 2, 3]],
         'I': [[], [1], [256], [65536], [2**24], [2**32 - 1, 0], [0, 2**32 - 1]],
         'L': [[1], [2**31], [2**31 - 1]],
         'Q': [[], [1], [2**32], [2**63], [2**64 - 1], [255, 256]]}
for code, ls in lists.items():
    for x, y in itertools.product(ls, ls):
        out.append("    {'%s', %s, %s, {%s}}," % (
            code, "{" + ", ".join(cstr(str(v)) for v in x) + "}", "{" + ", ".join(cstr(str(v)) for v in y) + "}",
            ", ".join(b(r) for r in [x < y, x <= y, x == y, x > y, x >= y])))
out.append("};")
out.append("#endif")

# memoryview(bytes).cast(code): the element values (integers as text).
out.append("#ifdef CASES_MEMVIEW_CAST")
out.append("static const CastCase cast_cases[] = {")
datas = [bytes(range(1, 17)), bytes([0xff] * 16), bytes([0x80, 0, 0, 0, 0, 0, 0, 0x80] * 2),
         bytes(random.randrange(256) for _ in range(16))]
for data in datas:
    for code, sc in SIZED.items():
        n = 16 // struct.calcsize('<' + sc)
        vals = struct.unpack('<%d%s' % (n, sc), data)
        out.append("    {%s, '%s', {%s}}," % (cstr(data.hex()), code, ", ".join(cstr(str(v)) for v in vals)))
out.append("};")
out.append("#endif")


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


# Half floats: float bits -> half bits (no exact ties: those round away from
# zero here, to even in CPython), and half bits -> float bits.
out.append("#ifdef CASES_HALF")
out.append("static const HalfPackCase half_pack_cases[] = {")
samples = set()
for e in range(95, 150):
    for _ in range(30):
        samples.add((random.randrange(2) << 31) | (e << 23) | random.randrange(1 << 23))
for e in (0, 255):
    samples.add(e << 23)
    samples.add((1 << 31) | (e << 23))
for bits in sorted(samples):
    exp = (bits >> 23) & 0xff
    mant = bits & 0x7fffff
    if exp >= 113:
        dropped, width = mant & 0x1fff, 13
    elif exp >= 101:
        full = mant | 0x800000
        width = 126 - exp
        dropped = full & ((1 << width) - 1)
    else:
        dropped, width = 0, 1
    if width > 0 and dropped == 1 << (width - 1):
        continue
    f = struct.unpack('<f', struct.pack('<I', bits))[0]
    try:
        h = struct.unpack('<H', struct.pack('<e', f))[0]
    except OverflowError:
        h = 0x7c00 | ((bits >> 16) & 0x8000)
    out.append("    {0x%08xu, 0x%04x}," % (bits, h))
out.append("};")
out.append("static const HalfUnpackCase half_unpack_cases[] = {")
for h in list(range(0, 0x10000, 97)) + [0x0001, 0x03ff, 0x0400, 0x3c00, 0x7bff, 0x7c00, 0x8001, 0xfc00]:
    if (h & 0x7c00) == 0x7c00 and (h & 0x3ff):
        continue
    f = struct.unpack('<e', struct.pack('<H', h))[0]
    out.append("    {0x%04x, 0x%08xu}," % (h, f32_bits(f)))
out.append("};")
out.append("#endif")

# Ranges at the edges of the 32-bit integers: length, items at 0, -1 and
# len // 2 (0 when empty), and slices: whether the result can be held with
# 32-bit bounds (else OverflowError), result length, first and last value,
# and whether CPython's result bounds fit 32 bits (then they must match).
I32 = (-2**31, 2**31 - 1)


def fits(v):
    return I32[0] <= v <= I32[1]


out.append("#ifdef CASES_RANGE_EDGE")
out.append("static const RangeEdgeCase range_edge_cases[] = {")
# Range arguments are machine integers, and -2^31 does not convert to one
# (see the integer conversion), so -2^31 + 1 is the lowest bound.
LO = -2**31 + 1
ranges = [(2**31 - 2, 2**31 - 1, 10), (-2**30, 2**30, 1), (LO, 2**31 - 1, 1), (2**31 - 1, LO, -1),
          (LO, 2**31 - 1, 2**30), (2**31 - 1, LO, -2**30 - 1), (0, 2**31 - 1, 2**31 - 1),
          (-5, 2**31 - 1, 3), (2**31 - 10, 2**31 - 1, 3), (LO, LO + 10, 4), (0, LO, -7), (LO - 1 + 2, LO, -1),
          (2**31 - 1, 2**31 - 1, 1), (LO, 2**31 - 1, -1), (1, 2**31 - 1, 2**30), (LO, 2**31 - 1, 2**31 - 1),
          (2**31 - 1, LO, -2**31 + 1), (LO, 2**31 - 1, 2), (2**31 - 1, LO, -2)]
slices = [(N, N, N), (N, N, -1), (1, N, N), (N, -1, 2), (-3, N, N), (2, N, 2), (N, N, 3), (5, 1, -2),
          (N, N, 2**30), (N, N, -2**30), (1, 2, N), (100, N, N), (N, N, 2**31 - 1)]
for start, stop, step in ranges:
    r = range(start, stop, step)
    n = len(r)
    out.append("    {%d, %d, %d, %dll, %d, %d, %d, {" % (start, stop, step, n, r[0] if n else 0,
                                                       r[-1] if n else 0, r[n // 2] if n else 0))
    for a, bb, c in slices:
        s = r[slice(a, bb, c)]
        exact = fits(s.start) and fits(s.stop) and fits(s.step)
        # Representable with 32-bit bounds: a step that does not fit only
        # for at most one value, and a stop that does not fit only when the
        # last value is not the end of the 32-bit range.
        rep = fits(s.step) or len(s) <= 1
        if len(s) > 0 and not fits(s.stop) and fits(s.step) and s[-1] in I32:
            rep = False
        out.append("        {%s, %s, %s, %s, %dll, %d, %d, %s, %d, %d, %d}," % (
            opt(a), opt(bb), opt(c), b(rep), len(s), s[0] if len(s) else 0, s[-1] if len(s) else 0, b(exact),
            s.start if exact else 0, s.stop if exact else 0, s.step if exact else 0))
    out.append("    }},")
out.append("};")
out.append("#endif")

# deque operations against collections.deque with the same maxlen: each
# step (kind, value) and the contents after it (or "IndexError" on an empty
# pop). Kinds: 'a' append, 'l' appendleft, 'p' pop, 'q' popleft, 'e'
# extend with [value, value + 1, value + 2].
out.append("#ifdef CASES_DEQUE")
out.append("static const DequeCase deque_cases[] = {")
for maxlen in (0, 1, 2, 3, 5, 8):
    for trial in range(6):
        d = collections.deque([], maxlen)
        steps = []
        for _ in range(25):
            kind = random.choice("aalpqe")
            v = random.randrange(100)
            err = False
            if kind == 'a':
                d.append(v)
            elif kind == 'l':
                d.appendleft(v)
            elif kind == 'e':
                d.extend([v, v + 1, v + 2])
            else:
                try:
                    d.pop() if kind == 'p' else d.popleft()
                except IndexError:
                    err = True
            steps.append("{'%s', %d, %s, %s}" % (kind, v, b(err), ints(list(d))))
        out.append("    {%d, {%s}}," % (maxlen, ", ".join(steps)))
out.append("};")
out.append("#endif")

print("// Generated by gen_seq_cases.py with python3: do not edit.")
print("\n".join(out))
