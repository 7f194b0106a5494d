#!/usr/bin/env python3
"""Writes msgpack_cases.py: MessagePack data packed by Debian's python3-msgpack.

    /usr/bin/python3 tests/msgpack/gen_msgpack_cases.py

Every format family at its boundary lengths and values (fixint, uint8-64,
int8-64, nil, bools, float32/64, fixstr, str8/16/32, bin8/16/32,
fixarray, array16/32, fixmap, map16/32, fixext1-16, ext8/16/32), nested
values, and the longer forms a packer need not choose (a 1 in a uint64,
three bytes in a str32, ...), which the reference library reads back to
check them. msgpack_oracle.py unpacks each with the module under test and
packs the value again; run with CPython and python3-msgpack (make_exp.py)
it writes the expected output. Each case is stored as runs of (hex, repeat)
so that the 64 KB boundary cases stay small.
"""
import io
import os
import struct

import msgpack

HERE = os.path.dirname(os.path.abspath(__file__))
Ext = msgpack.ExtType


def packed(v, single=False):
    return msgpack.packb(v, use_single_float=single)


def canonical():
    cases = []
    ints = [0, 1, 127, 128, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**63, 2**64 - 1,
            -1, -32, -33, -128, -129, -32768, -32769, -2**31, -2**31 - 1, -2**63,
            2**30 - 1, 2**30, -2**30, -2**30 - 1]
    for v in ints:
        cases.append(("int %d" % v, packed(v)))
    for v in [None, True, False]:
        cases.append((repr(v), packed(v)))
    # Values whose shortest form is the same in single and double precision.
    for v in [0.0, -0.0, 1.5, -1024.25, 65536.0, -0.03125, float("inf"), float("-inf")]:
        cases.append(("float32 %r" % v, packed(v, single=True)))
    for v in [0.5, -3.75, 65504.0, 4096.125]:
        cases.append(("float64 %r" % v, packed(v)))
    for n in [0, 1, 31, 32, 255, 256, 65535, 65536]:
        cases.append(("str %d" % n, packed("a" * n)))
    for ch, n in [("\xe9", 15), ("\xe9", 16), ("\u20ac", 10), ("\u20ac", 11), ("\u20ac", 85), ("\u20ac", 86),
                  ("\U0001F600", 8), ("\u20ac", 21845), ("\u20ac", 21846)]:
        cases.append(("str %r*%d" % (ch, n), packed(ch * n)))
    for n in [0, 1, 255, 256, 65535, 65536]:
        cases.append(("bin %d" % n, packed(b"\xab" * n)))
    for n in [0, 1, 15, 16, 65535, 65536]:
        cases.append(("array %d" % n, packed([None] * n)))
    cases.append(("array mixed", packed([1, -1, "s", b"b", None, True, [2, [3, [4]]], {"k": 5}])))
    for n in [0, 1, 15, 16, 1000]:
        cases.append(("map %d" % n, packed({"k%d" % i: i for i in range(n)})))
    cases.append(("map int keys", packed({1: "one", -5: [1], 2**40: None})))
    cases.append(("map of arrays", packed({"a": [1, 2], "b": [], "c": [[]]})))
    for n in [1, 2, 4, 8, 16, 0, 3, 17, 255, 256, 65535, 65536]:
        cases.append(("ext %d" % n, packed(Ext(n % 128, b"\x5a" * n))))
    cases.append(("ext code 127", packed(Ext(127, b"xyz"))))
    deep = []
    for _ in range(20):
        deep = [deep]
    cases.append(("nested 20", packed(deep)))
    cases.append(("tuple", packed((1, (2, 3), [4, (5,)]))))
    return cases


def longer_forms():
    be = lambda fmt, *v: struct.pack(">" + fmt, *v)
    forms = [
        ("uint8 1", b"\xcc\x01"), ("uint16 2", b"\xcd" + be("H", 2)), ("uint32 3", b"\xce" + be("I", 3)),
        ("uint64 5", b"\xcf" + be("Q", 5)), ("int8 5", b"\xd0\x05"), ("int16 -1", b"\xd1" + be("h", -1)),
        ("int32 7", b"\xd2" + be("i", 7)), ("int64 -1", b"\xd3" + be("q", -1)),
        ("int64 min", b"\xd3" + be("q", -2**63)), ("uint64 max", b"\xcf" + be("Q", 2**64 - 1)),
        ("str8 3", b"\xd9\x03abc"), ("str16 0", b"\xda\x00\x00"), ("str32 3", b"\xdb" + be("I", 3) + b"abc"),
        ("str8 utf8", b"\xd9\x02\xc3\xa9"), ("bin32 2", b"\xc6" + be("I", 2) + b"\x00\xff"),
        ("bin16 1", b"\xc5" + be("H", 1) + b"\x07"), ("array16 1", b"\xdc" + be("H", 1) + b"\x01"),
        ("array32 2", b"\xdd" + be("I", 2) + b"\x01\x02"), ("map16 1", b"\xde" + be("H", 1) + b"\xa1k\x01"),
        ("map32 1", b"\xdf" + be("I", 1) + b"\xa1k\xc0"), ("ext8 1", b"\xc7\x01\x05\x61"),
        ("ext16 2", b"\xc8" + be("H", 2) + b"\x05ab"), ("ext32 4", b"\xc9" + be("I", 4) + b"\x05abcd"),
        ("float64 1.0", b"\xcb" + be("d", 1.0)), ("float32 nan", b"\xca" + be("I", 0x7FC00000)),
        ("float64 nan", b"\xcb" + be("Q", 0x7FF8000000000000)),
    ]
    for name, data in forms:
        # The reference library must read each as one value.
        unpacker = msgpack.Unpacker(io.BytesIO(data), strict_map_key=False)
        list(unpacker)
    return forms


def negative_codes():
    # Ext values with negative type codes, read through ext_hook.
    forms = [("fixext1 -2", b"\xd4\xfe\x41"), ("fixext4 -100", b"\xd6\x9c" + b"wxyz"),
             ("ext8 -128", b"\xc7\x02\x80AB"), ("ext16 -3", b"\xc8\x00\x03\xfdabc")]
    for name, data in forms:
        assert msgpack.unpackb(data, ext_hook=lambda c, d: (c, d))[0] < 0
    return forms


def runs(data):
    # (hex, repeat) runs: a repeated pattern of 1 to 4 bytes covering at
    # least 16 bytes becomes one run.
    out = []
    lit = bytearray()
    i = 0
    while i < len(data):
        best = None
        for p in range(1, 5):
            pat = data[i:i + p]
            if len(pat) < p:
                break
            n = 1
            while data[i + n * p:i + (n + 1) * p] == pat:
                n += 1
            if n * p >= 16 and (best is None or n * p > best[1] * len(best[0])):
                best = (pat, n)
        if best is None:
            lit.append(data[i])
            i += 1
            continue
        if lit:
            out.append((lit.hex(), 1))
            lit = bytearray()
        out.append((best[0].hex(), best[1]))
        i += len(best[0]) * best[1]
    if lit:
        out.append((lit.hex(), 1))
    return out


def main():
    with open(os.path.join(HERE, "msgpack_cases.py"), "w", encoding="ascii") as f:
        f.write("# MessagePack data packed by python3-msgpack (gen_msgpack_cases.py):\n")
        f.write("# (name, runs of (hex, repeat)).\n")
        f.write("CANONICAL = [\n")
        for name, data in canonical():
            f.write("    (%s, %r),\n" % (ascii(name), runs(data)))
        f.write("]\n")
        f.write("LONGER = [\n")
        for name, data in longer_forms():
            f.write("    (%s, %r),\n" % (ascii(name), runs(data)))
        f.write("]\n")
        f.write("NEGATIVE_EXT = [\n")
        for name, data in negative_codes():
            f.write("    (%s, %r),\n" % (ascii(name), runs(data)))
        f.write("]\n")


if __name__ == "__main__":
    main()
