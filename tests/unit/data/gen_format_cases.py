#!/usr/bin/env python3
"""Writes format_cases.inc: string formatting cases (the % operator, the
format method and the format() builtin) with the results CPython gives.

Every float used is exactly a single-precision value (one that a value
word holds without loss), and the precisions
asked for stay within what a single-precision value carries, so the
results hold for the firmware's floats too.

Run from this folder: python3 gen_format_cases.py > format_cases.inc
"""
import math
import struct

INF = float("inf")
NAN = float("nan")


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def check_f32(x):
    if math.isnan(x):
        return
    back = struct.unpack("<f", struct.pack("<f", x))[0]
    assert back == x, "%r is not a single-precision value" % x
    # A value word drops the two lowest mantissa bits and reads them back
    # as a copy of the two above.
    bits = f32_bits(x)
    assert bits & 3 == (bits >> 2) & 3, "%r does not survive a value word" % x


class Kw:
    """A keyword argument of the format method."""

    def __init__(self, name, value):
        self.name = name
        self.value = value


# (kind, template, arguments)
#   '%': template % value            (value as given: single, tuple or dict)
#   'F': template.format(*args, **kw) (arguments: a list; Kw items are keywords)
#   'B': format(*arguments)
CASES = [
    # ---- % with integers
    ("%", "%d", 42),
    ("%", "%i", -42),
    ("%", "%u", 7),
    ("%", "[%5d]", 42),
    ("%", "[%-5d]", 42),
    ("%", "%05d", -3),
    ("%", "%+d %+d", (5, -5)),
    ("%", "% d|% d", (5, -5)),
    ("%", "%+05d", 12),
    ("%", "%x %X", (255, 255)),
    ("%", "%#x %#X", (255, 255)),
    ("%", "%o %#o", (8, 8)),
    ("%", "[%#6x]", 10),
    ("%", "%#05x", 10),
    ("%", "%.3d", 5),
    ("%", "[%8.3d]", -5),
    ("%", "[%-8.3d]", 5),
    ("%", "%.0d", 0),
    ("%", "%d", 2**64 + 1),
    ("%", "%d", -(2**70)),
    ("%", "%x", 2**64),
    ("%", "%#X", -(2**40)),
    ("%", "%o", 2**33),
    ("%", "[%30d]", 10**25),
    ("%", "%030d", -(10**25)),
    ("%", "%d", 2**30),
    ("%", "%d", -(2**30) - 1),
    ("%", "%d %d", (True, False)),
    ("%", "%d", 3.75),
    ("%", "%d", -3.75),
    ("%", "%i", 1e8),
    ("%", "[%-05d]", 3),
    ("%", "[%0-5d]", -3),
    # ---- % with floats
    ("%", "%f", 1.5),
    ("%", "%.2f", 3.140625),
    ("%", "[%5.2f]", 3.140625),
    ("%", "%e", 1234.5),
    ("%", "%E", 0.125),
    ("%", "%g", 0.0009765625),
    ("%", "%G", 1e8),
    ("%", "[%10.3f]", -2.75),
    ("%", "[%-10.1f]", 6.5),
    ("%", "%010.2f", -2.75),
    ("%", "%+.1f", 0.5),
    ("%", "% .3e", 100.0),
    ("%", "%.0f %.0f %.0f", (2.5, 3.5, 0.5)),
    ("%", "%.2f", 0.375),
    ("%", "%.1f", 0.25),
    ("%", "%f %f", (INF, -INF)),
    ("%", "[%5.1f]", NAN),
    ("%", "%.3g", 1234.5),
    ("%", "%g %g", (100.0, 1e8)),
    ("%", "%f", 3),
    ("%", "%e", True),
    ("%", "%g", 2**70),
    ("%", "%F", 0.5),
    ("%", "[%-08.2f]", 1.5),
    ("%", "%.3f", -0.0),
    # ---- % with text
    ("%", "%s", "abc"),
    ("%", "[%5s]", "ab"),
    ("%", "[%-5s]", "ab"),
    ("%", "%.2s", "abcdef"),
    ("%", "[%5.1s]", "xyz"),
    ("%", "[%05s]", "ab"),
    ("%", "%r", "abc"),
    ("%", "%r", "it's"),
    ("%", "%s %r", (None, None)),
    ("%", "%s", [1, 2]),
    ("%", "%r %s", (b"xy", b"xy")),
    ("%", "%s-%s", ("a", 1)),
    ("%", "%s", ((1, 2),)),
    ("%", "%c%c", (65, "a")),
    ("%", "[%3c]", 65),
    ("%", "[%-3c]", "z"),
    ("%", "[%03c]", "z"),
    ("%", "%c", 0x20AC),
    ("%", "%c", "é"),
    ("%", "[%3c]", "é"),
    ("%", "%%", ()),
    ("%", "100%%", ()),
    ("%", "%s%%", 5),
    ("%", "abc", ()),
    ("%", "[%.2s]", "héllo"),
    ("%", "[%6s]", "héllo"),
    ("%", "[%-7s]", "日本"),
    ("%", "[%5.1s]", "ü"),
    ("%", "%s", "日本語"),
    ("%", "%(a)s", {"a": 1}),
    ("%", "%(a)s-%(b)d", {"a": "x", "b": 2}),
    ("%", "[%(a)06.1f]", {"a": 2.5}),
    ("%", "%(a)r%(a)s", {"a": "q"}),
    ("%", "%s", {"a": 1}),
    ("%", "no fields", {"a": 1}),
    ("%", "[%*d]", (5, 42)),
    ("%", "[%-*d]", (4, 7)),
    ("%", "[%*d]", (-4, 7)),
    ("%", "%.*f", (2, 1.5)),
    ("%", "[%*.*f]", (8, 3, -2.75)),
    ("%", "%.*s", (2, "abcdef")),
    ("%", "%.*f", (-1, 1.5)),
    # ---- % with bytes templates
    ("%", b"%s", b"raw"),
    ("%", b"%d|%5d", (42, -7)),
    ("%", b"[%5s]", b"ab"),
    ("%", b"%r", b"ab"),
    ("%", b"%c%c", (65, 200)),
    ("%", b"%c", b"z"),
    ("%", b"%x %o %#x", (255, 8, 255)),
    ("%", b"%.1s", b"xyz"),
    ("%", b"%.2f", 2.5),
    ("%", b"%%", ()),
    # ---- format: fields and numbering
    ("F", "{}", ["a"]),
    ("F", "{} {}", [1, 2]),
    ("F", "{1}{0}", ["a", "b"]),
    ("F", "{0}{0}{1}", ["x", "y"]),
    ("F", "{name}", [Kw("name", "v")]),
    ("F", "{0} {name} {1}", ["p", "q", Kw("name", 3)]),
    ("F", "{} {k} {}", [1, 2, Kw("k", "K")]),
    ("F", "{{}}", []),
    ("F", "{{{}}}", [5]),
    ("F", "}}{{", []),
    ("F", "a{}b{}c", ["-", "+"]),
    ("F", "", []),
    ("F", "plain text", [1]),
    ("F", "{}", [None]),
    ("F", "{} {}", [[1, "a"], (2,)]),
    ("F", "{}", [b"by"]),
    ("F", "{!r}", ["a"]),
    ("F", "{!s}", [b"x"]),
    ("F", "{!r:>6}", ["ab"]),
    ("F", "{0!r}{0!s}", ["q"]),
    ("F", "{:}", ["empty spec"]),
    ("F", "{!s:>10}", [[1]]),
    ("F", "{!r:^9}", [[1]]),
    # ---- format: text
    ("F", "[{:>5}]", ["ab"]),
    ("F", "[{:<5}]", ["ab"]),
    ("F", "[{:^6}]", ["ab"]),
    ("F", "[{:^7}]", ["ab"]),
    ("F", "[{:*^7}]", ["ab"]),
    ("F", "[{:5}]", ["ab"]),
    ("F", "{:.2}", ["abcdef"]),
    ("F", "[{:5.2}]", ["abcdef"]),
    ("F", "[{:>5.2s}]", ["abcdef"]),
    ("F", "{:s}", ["x"]),
    ("F", "[{:05}]", ["ab"]),
    ("F", "[{:é^7}]", ["ab"]),
    ("F", "[{:→>5}]", [1]),
    ("F", "[{:é<6.2f}]", [1.5]),
    ("F", "[{:é=+8d}]", [5]),
    ("F", "[{:€=#10x}]", [255]),
    ("F", "[{:日^5}]", ["é"]),
    ("F", "[{:>6}]", ["héllo"]),
    ("F", "[{:.2}]", ["héllo"]),
    ("F", "[{:x<4}]", ["é"]),
    ("F", "[{:^4.1}]", ["日本"]),
    ("F", "[{:>3}]", ["abcdef"]),
    # ---- format: integers
    ("F", "{:d}", [42]),
    ("F", "[{:5d}]", [42]),
    ("F", "[{:<5d}]", [42]),
    ("F", "[{:^5d}]", [42]),
    ("F", "[{:=+6d}]", [42]),
    ("F", "{:+d} {:+d}", [5, -5]),
    ("F", "{: d}|{: d}", [5, -5]),
    ("F", "{:-d}", [-5]),
    ("F", "{:x} {:X}", [255, 255]),
    ("F", "{:#x} {:#X}", [255, 255]),
    ("F", "{:b} {:#b}", [5, 5]),
    ("F", "{:o} {:#o}", [8, 8]),
    ("F", "{:c}", [65]),
    ("F", "{:c}", [0x20AC]),
    ("F", "[{:3c}]", [65]),
    ("F", "[{:<3c}]", [65]),
    ("F", "{:n}", [1234]),
    ("F", "{:,}", [1234567]),
    ("F", "{:,d}", [-1234567]),
    ("F", "{:_}", [1234567]),
    ("F", "{:_x}", [0xABCDEF12]),
    ("F", "{:_b}", [37]),
    ("F", "{:08,}", [1]),
    ("F", "{:07,}", [1]),
    ("F", "{:010,}", [-1234]),
    ("F", "{:09_}", [12345]),
    ("F", "{:05}", [42]),
    ("F", "{:05}", [-42]),
    ("F", "{:#010x}", [255]),
    ("F", "{:0>5}", [42]),
    ("F", "{:0<5}", [42]),
    ("F", "{:*>+7}", [42]),
    ("F", "[{:10}]", [2**64 + 1]),
    ("F", "{:,}", [10**25]),
    ("F", "{:x}", [2**70]),
    ("F", "{:#b}", [-5]),
    ("F", "{:+x}", [255]),
    ("F", "{:#o}", [-(2**40)]),
    ("F", "{:>40,}", [-(2**90)]),
    ("F", "{}", [True]),
    ("F", "{:d}", [True]),
    ("F", "[{:5}]", [True]),
    ("F", "{:x}", [False]),
    ("F", "{:e}", [1234]),
    ("F", "{:.2f}", [3]),
    ("F", "{:%}", [1]),
    ("F", "{:.1%}", [2]),
    ("F", "{:g} {:g}", [100000, 1000000]),
    ("F", "{:f}", [True]),
    ("F", "{:.3e}", [2**70]),
    ("F", "{}", [2**64]),
    # ---- format: floats
    ("F", "{:f}", [1.5]),
    ("F", "{:.2f}", [3.140625]),
    ("F", "[{:8.3f}]", [-2.75]),
    ("F", "{:08.3f}", [-2.75]),
    ("F", "[{:<8.2f}]", [1.5]),
    ("F", "[{:^9.1f}]", [1.5]),
    ("F", "{:+.1f}", [0.5]),
    ("F", "{:e}", [1234.5]),
    ("F", "{:.2e}", [0.125]),
    ("F", "{:E}", [1e8]),
    ("F", "{:g}", [0.0009765625]),
    ("F", "{:G}", [1e8]),
    ("F", "{:.3g}", [1234.5]),
    ("F", "{:.1%}", [0.125]),
    ("F", "{:%}", [0.5]),
    ("F", "{:,.2f}", [1234.5]),
    ("F", "{:,}", [1234.5]),
    ("F", "{:,.1f}", [1e8]),
    ("F", "{:_.1f}", [65536.0]),
    ("F", "{:010.1f}", [-2.5]),
    ("F", "{:012,.1f}", [1234.5]),
    ("F", "{:f} {:F}", [INF, INF]),
    ("F", "{:e} {:E}", [NAN, -INF]),
    ("F", "[{:=10.2f}]", [-1.5]),
    ("F", "{:.0f} {:.0f}", [2.5, 3.5]),
    ("F", "{:.3}", [1234.5]),
    ("F", "[{:10.4}]", [0.125]),
    ("F", "[{:10}]", [1.5]),
    ("F", "{}", [3.140625]),
    ("F", "{}", [1e8]),
    ("F", "{!r}", [0.5]),
    ("F", "{:+}", [0.25]),
    ("F", "{: .2e}", [1e8]),
    # ---- format: nested specs
    ("F", "[{:{}}]", ["a", 5]),
    ("F", "[{:>{}}]", ["a", 4]),
    ("F", "[{0:{1}}]", ["ab", 5]),
    ("F", "[{:{}.{}f}]", [3.140625, 8, 2]),
    ("F", "[{:{fill}^{w}}]", ["x", Kw("fill", "*"), Kw("w", 5)]),
    ("F", "[{0:>{w}}]", ["z", Kw("w", 4)]),
    ("F", "[{:{}{}{}}]", [42, "*", "^", 6]),
    ("F", "[{0:{1}}|{1}]", [7, 3]),
    # ---- format with bytes templates
    ("F", b"{}", [1]),
    ("F", b"[{:>4}]", ["ab"]),
    ("F", b"{:x}", [255]),
    ("F", b"{{}}", []),
    # ---- format()
    ("B", None, [42]),
    ("B", None, [42, "x"]),
    ("B", None, [3.140625, ".2f"]),
    ("B", None, ["ab", "^6"]),
    ("B", None, [255, "#010b"]),
    ("B", None, [-5, "+"]),
    ("B", None, [1234567, ","]),
    ("B", None, [[1], ""]),
    ("B", None, [None]),
    ("B", None, ["ab", ""]),
    ("B", None, [0.5, "%"]),
    ("B", None, ["héllo", "é>8.3"]),
    ("B", None, [2**70, "_"]),
    ("B", None, [65, "c"]),
]


def c_str(data):
    """A C string literal for bytes (octal escapes never run into the text)."""
    out = []
    for b in data:
        if 0x20 <= b < 0x7F and b not in (0x22, 0x5C, 0x3F):
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def value_entry(v, key=None):
    """One FmtVal: kind, data, length, float bits, keyword (or dict key)."""
    keytext = "nullptr" if key is None else c_str(key.encode())
    if isinstance(v, bool):
        kind, data, bits = ("T" if v else "F"), b"", 0
    elif isinstance(v, int):
        kind, data, bits = "i", str(v).encode(), 0
    elif isinstance(v, float):
        check_f32(v)
        kind, data, bits = "f", b"", f32_bits(v)
    elif isinstance(v, str):
        kind, data, bits = "s", v.encode(), 0
    elif isinstance(v, bytes):
        kind, data, bits = "b", v, 0
    elif v is None:
        kind, data, bits = "n", b"", 0
    elif isinstance(v, list):
        # A list of small ints and texts, written as its items' reprs.
        kind, data, bits = "l", repr(v).encode(), 0
    elif isinstance(v, tuple):
        kind, data, bits = "t", repr(v).encode(), 0
    else:
        raise TypeError(v)
    return "{'%s', %s, %d, 0x%08xu, %s}" % (kind, c_str(data), len(data), bits, keytext)


def main():
    print("// Generated by gen_format_cases.py (CPython %s); do not edit." % __import__("sys").version.split()[0])
    for kind, template, args in CASES:
        if kind == "%":
            result = template % args
            if isinstance(args, tuple):
                form, vals = "t", [value_entry(a) for a in args]
            elif isinstance(args, dict):
                form, vals = "d", [value_entry(v, k.decode() if isinstance(k, bytes) else k) for k, v in args.items()]
            else:
                form, vals = "1", [value_entry(args)]
        elif kind == "F":
            pos = [a for a in args if not isinstance(a, Kw)]
            kw = {a.name: a.value for a in args if isinstance(a, Kw)}
            if isinstance(template, bytes):
                # bytes has no format method in CPython: the result is the
                # str template's, encoded.
                result = template.decode().format(*pos, **kw).encode()
            else:
                result = template.format(*pos, **kw)
            form = "F"
            vals = [value_entry(a) for a in pos] + [value_entry(a.value, a.name) for a in args if isinstance(a, Kw)]
        else:
            result = format(*args)
            form = "B"
            template = ""
            vals = [value_entry(a) for a in args]
        tkind = "b" if isinstance(template, bytes) else "s"
        tdata = template if isinstance(template, bytes) else template.encode()
        rdata = result if isinstance(result, bytes) else result.encode()
        assert len(vals) <= 6
        print(
            "{'%s', '%s', %s, %d, %d, {%s}, %s, %d},"
            % (form, tkind, c_str(tdata), len(tdata), len(vals), ", ".join(vals), c_str(rdata), len(rdata))
        )


if __name__ == "__main__":
    main()
