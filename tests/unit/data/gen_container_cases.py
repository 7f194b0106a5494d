#!/usr/bin/env python3
"""Writes container_cases.inc: expected results of list, tuple, slice, range
and set operations on small integers, computed with python3. Each table is
guarded by CASES_<NAME>. Run from this directory: python3 gen_container_cases.py > container_cases.inc"""

import itertools

N = None
out = []


def ints(v):
    return "{" + ", ".join(str(x) for x in v) + "}"


def opt(v):
    return "NONE" if v is None else str(v)


# Slices of list(range(n)): (n, start, stop, step, expected items or step error).
bounds = [N, 0, 1, 2, -1, -2, 3, 5, 7, -7, 100, -100]
out.append("#ifdef CASES_SLICE")
out.append("static const SliceCase slice_cases[] = {")
for n in (0, 1, 5):
    for start, stop, step in itertools.product(bounds, bounds, [N, 1, 2, 3, -1, -2, -3, 1000, -1000]):
        seq = list(range(n))
        sl = slice(start, stop, step)
        out.append("    {%d, %s, %s, %s, %s, %s}," % (
            n, opt(start), opt(stop), opt(step), ints(seq[sl]), ints(sl.indices(n))))
out.append("};")
out.append("#endif")

# Lexicographic comparisons: (a, b, results of < <= == != > >=).
seqs = [[], [0], [1], [1, 2], [1, 2, 0], [1, 3], [2], [0, 5, 5]]
out.append("#ifdef CASES_CMP")
out.append("static const CmpCase cmp_cases[] = {")
for a, b in itertools.product(seqs, seqs):
    r = [a < b, a <= b, a == b, a != b, a > b, a >= b]
    out.append("    {%s, %s, {%s}}," % (ints(a), ints(b), ", ".join("true" if x else "false" for x in r)))
out.append("};")
out.append("#endif")

# Sorting with and without reverse, and with the key (x * 7) % 11.
data = [[], [1], [3, 1, 2], [5, 5, 5], [9, 8, 7, 6, 5, 4, 3, 2, 1, 0], [2, 9, 4, 4, 0, 7, 1, 1, 8, 3, 6, 5, 10],
        list(range(30)), [(i * 37) % 101 for i in range(60)]]
out.append("#ifdef CASES_SORT")
out.append("static const SortCase sort_cases[] = {")
for d in data:
    keyed = sorted(set(d), key=lambda x: (x * 7) % 11) if len(set(d)) == len(d) and max(d, default=0) <= 10 else None
    out.append("    {%s, %s, %s, %s, %s}," % (ints(d), ints(sorted(d)), ints(sorted(d, reverse=True)),
                                        "true" if keyed is not None else "false", ints(keyed or [])))
out.append("};")
out.append("#endif")

# list.insert(i, x) on [0, 1, 2]; list.pop(i) on [0, 1, 2, 3] (None: IndexError).
out.append("#ifdef CASES_INSERT")
out.append("static const InsertCase insert_cases[] = {")
for i in (-100, -4, -3, -1, 0, 1, 2, 3, 4, 100):
    v = [0, 1, 2]
    v.insert(i, 9)
    out.append("    {%d, %s}," % (i, ints(v)))
out.append("};")
out.append("#endif")
out.append("#ifdef CASES_POP")
out.append("static const PopCase pop_cases[] = {")
for i in (-5, -4, -1, 0, 1, 3, 4):
    v = [0, 1, 2, 3]
    try:
        x = v.pop(i)
        out.append("    {%d, true, %d, %s}," % (i, x, ints(v)))
    except IndexError:
        out.append("    {%d, false, 0, {}}," % i)
out.append("};")
out.append("#endif")

# index(x, start, end) on [1, 2, 1, 3, 1] (-1: ValueError).
out.append("#ifdef CASES_INDEX")
out.append("static const IndexCase index_cases[] = {")
base = [1, 2, 1, 3, 1]
for x, s, e in itertools.product((1, 3, 4), (N, 0, 1, 3, -2, -100, 100), (N, 2, 4, -1, 100)):
    if s is None and e is not None:
        continue
    args = [x] + ([] if s is None else [s]) + ([] if e is None else [e])
    try:
        r = base.index(*args)
    except ValueError:
        r = -1
    out.append("    {%d, %s, %s, %d}," % (x, opt(s), opt(e), r))
out.append("};")
out.append("#endif")

# Set algebra on small int sets: results as sorted lists and bools.
sets = [set(), {1}, {1, 2}, {2, 3}, {1, 2, 3}, {4}]
out.append("#ifdef CASES_SET")
out.append("static const SetCase set_cases[] = {")
for a, b in itertools.product(sets, sets):
    out.append("    {%s, %s, %s, %s, %s, %s, {%s}}," % (
        ints(sorted(a)), ints(sorted(b)), ints(sorted(a | b)), ints(sorted(a & b)), ints(sorted(a - b)),
        ints(sorted(a ^ b)),
        ", ".join("true" if x else "false" for x in
                  [a < b, a <= b, a == b, a > b, a >= b, a.isdisjoint(b)])))
out.append("};")
out.append("#endif")

# Ranges: (start, stop, step, len, items at 0 and -1 (0 when empty)).
out.append("#ifdef CASES_RANGE")
out.append("static const RangeCase range_cases[] = {")
for start, stop, step in [(0, 10, 3), (10, 0, -3), (5, 0, 1), (0, -1, -1), (0, 10, 1), (-5, 5, 2), (3, 3, 1),
                          (0, 1, 1000), (-10, -20, -4), (0, 2147483647, 1000000000), (-2147483647, 2147483647, 1)]:
    r = range(start, stop, step)
    out.append("    {%d, %d, %d, %dll, %d, %d}," % (start, stop, step, len(r), r[0] if r else 0, r[-1] if r else 0))
out.append("};")
out.append("#endif")

# Range slices: range(start, stop, step)[s] as (start, stop, step) of the result.
out.append("#ifdef CASES_RANGE_SLICE")
out.append("static const RangeSliceCase range_slice_cases[] = {")
for (start, stop, step), (a, b, c) in itertools.product([(0, 10, 1), (0, 10, 2), (10, 0, -3), (5, 5, 1)],
                                                          [(N, N, -1), (1, N, N), (N, -1, 2), (-100, 100, 3),
                                                           (2, 1, N)]):
    r = range(start, stop, step)[slice(a, b, c)]
    out.append("    {%d, %d, %d, %s, %s, %s, %d, %d, %d}," % (start, stop, step, opt(a), opt(b), opt(c),
                                                             r.start, r.stop, r.step))
out.append("};")
out.append("#endif")

print("// Generated by gen_container_cases.py with python3: do not edit.")
print("\n".join(out))
