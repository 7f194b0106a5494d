#!/usr/bin/env python3
"""Writes json_docs.py: JSON texts made by CPython's json module.

    python3 tests/json/gen_json_docs.py

Random documents (fixed seed) of every JSON kind, nested, each written by
json.dumps with one of several layouts: indented or not, the default or
compact separators, ASCII escapes (surrogate pairs included) or raw UTF-8,
sorted keys. json_loads_docs.py parses them with the module under test;
CPython's json is the oracle of its expected output. Floats are short
decimals, which print alike in single and double precision.
"""
import json
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

TEXT_CHARS = ("abcxyz ", "\"\\/", "\n\r\t\b\f", "\x00\x01\x1f\x7f", "\xe9\xdf", "\u0394\u4e2d\u20ac",
              "\U0001F600\U00010348")


def rand_str(r):
    out = []
    for _ in range(r.randrange(0, 12)):
        out.append(r.choice(r.choice(TEXT_CHARS)))
    return "".join(out)


def rand_float(r):
    mant = r.randrange(-99999, 100000)
    exp = r.randrange(-8, 9)
    return float("%de%d" % (mant, exp))


def rand_scalar(r):
    k = r.randrange(9)
    if k == 0:
        return r.randrange(-1000, 1000)
    if k == 1:
        return r.choice([0, -1, 2**30 - 1, -2**30, 2**30, 2**31, -2**31 - 1, 2**64, -3**50, 10**30])
    if k == 2:
        return rand_float(r)
    if k == 3:
        return r.choice([True, False, None])
    return rand_str(r)


def rand_value(r, depth):
    if depth > 3 or r.random() < 0.4:
        return rand_scalar(r)
    if r.random() < 0.5:
        return [rand_value(r, depth + 1) for _ in range(r.randrange(0, 6))]
    return {rand_str(r): rand_value(r, depth + 1) for _ in range(r.randrange(0, 6))}


LAYOUTS = [
    {},
    {"separators": (",", ":")},
    {"indent": 2},
    {"indent": "\t", "sort_keys": True},
    {"ensure_ascii": False},
    {"ensure_ascii": False, "separators": (",", ":")},
    {"indent": 0, "ensure_ascii": False},
]


def main():
    r = random.Random(20240611)
    docs = []
    for i in range(42):
        doc = rand_value(r, 0)
        docs.append(json.dumps(doc, **LAYOUTS[i % len(LAYOUTS)]))
    with open(os.path.join(HERE, "json_docs.py"), "w", encoding="ascii") as f:
        f.write("# JSON texts written by CPython's json module (gen_json_docs.py).\n")
        f.write("DOCS = [\n")
        for d in docs:
            f.write("    %s,\n" % ascii(d))
        f.write("]\n")


if __name__ == "__main__":
    main()
