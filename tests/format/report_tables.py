# Reports built with str.format: aligned columns, fills, widths taken from
# arguments, signs, prefixes, digit grouping, and positional, keyword and
# nested fields.

inventory = [
    ("resistor 10k", 1200, 0.015, "R1-R40"),
    ("capacitor 100n", 850, 0.042, "C3"),
    ("LED red", 96, 0.125, "D1"),
    ("MCU board", 4, 24.5, "U1"),
    ("header 2x20", 12, 1.75, ""),
]
name_w = max(len(r[0]) for r in inventory)
print("{:<{w}} | {:>6} | {:>8} | {:>10} | {}".format("part", "qty", "unit", "value", "ref", w=name_w))
print("{:-<{w}}-+-{:->6}-+-{:->8}-+-{:->10}-+-{}".format("", "", "", "", "---", w=name_w))
total = 0.0
for name, qty, unit, ref in inventory:
    value = qty * unit
    total += value
    print("{0:<{w}} | {1:>6,} | {2:>8.3f} | {3:>10,.2f} | {4:^6}".format(name, qty, unit, value, ref, w=name_w))
print("{:>{w}} | {:>6,} | {:>8} | {:>10,.2f} |".format("total", sum(r[1] for r in inventory), "", total,
                                                           w=name_w))

print()
print("{:^40}".format(" sensor log "))
print("{:~^40}".format(" sensor log "))
readings = [("temp", 21.5, "C"), ("humidity", 48.25, "%"), ("pressure", 1013.25, "hPa"),
            ("offset", -0.75, "C"), ("light", 0.0, "lx")]
for label, val, unit in readings:
    print("{label:.<14}{val:+9.2f} {unit:<4}|".format(label=label, val=val, unit=unit))
for label, val, unit in readings:
    print("{0:>10}: {1:08.3f} {1: .1e} {1:g} {2!r}".format(label, val, unit))

print()
print("-- integers in every base")
print("{:>6} {:>10} {:>8} {:>6} {:>12}".format("dec", "bin", "oct", "hex", "grouped"))
for n in (0, 5, 64, 255, 1000, 4095, 65535, 1048576):
    print("{0:>6d} {0:>#10b} {0:>#8o} {0:>#6x} {0:>12,}".format(n))
for n in (-1, -255, 2 ** 40, -(2 ** 40), 2 ** 64 + 1):
    print("{0:d}|{0:x}|{0:X}|{0:o}|{0:b}|{0:,}|{0:_x}|{0:_b}".format(n)[:120])
print("{:08b}|{:#010b}|{:_b}|{:#_x}|{:#X}|{:#o}".format(5, 5, 1023, 0xDEADBEEF, 0xBEEF, 0o755))
print("{:+d}|{:+d}|{: d}|{: d}|{:-d}|{:=+8d}|{:=8d}|{:^+9d}|{:<+6d}|".format(5, -5, 5, -5, 5, 42, -42, 7, 3))
print("{:08d}|{:08d}|{:+08d}|{:08,}|{:07,}|{:010_}|{:,}|{:_}".format(42, -42, 42, 1, 1, 1, -1234567, 123456789))
print("{:c}{:c}{:c}|{:3c}|{:<3c}|{:^5c}|".format(72, 105, 0x21, 65, 66, 67))
# Zero fill goes on with the digit groups only where it comes before the digits.
print("{:0<15,}|{:<010_}|{:0^9,}|{:<012,.1f}|{:015,}|{:=012_}".format(7, 7, 7, 1234.5, 7, -255))
print("{:x}|{:o}|{:b}|{:d}".format(True, True, False, True))

print()
print("-- floats")
for v in (0.0, 1.0, -1.5, 3.25, 1024.0, 0.0625, 1e-5, 12345.5, -0.001):
    print("{0:10.3f}|{0:<10.2e}|{0:^10g}|{0:+.1%}|{0:E}|{0:G}".format(v))
print("{:.0f}|{:.0f}|{:.0f}|{:.1f}|{:.2f}|{:.3f}".format(0.5, 1.5, 2.5, 0.25, 0.125, 0.0625))
print("{:010.3f}|{:=10.3f}|{:<10.3f}|{:*^10.1f}|{:+010.2e}|{:010.3%}".format(-1.5, -1.5, -1.5, 2.5, 1.5, 0.5))
print("{:,}|{:,.2f}|{:_.1f}|{:,.0f}|{:011,.2f}|{:,g}".format(1234.5, 1048576.0, 65536.0, 1048576.0, 1234.5, 65536.0))
print("{:g}|{:g}|{:g}|{:g}|{:.3g}|{:.2g}|{:G}".format(0.0001, 0.00001, 100000.0, 1000000.0, 1234.5, 0.5, 1e-10))
print("{:e}|{:.0e}|{:.2e}|{:E}|{:+e}|{: e}".format(12345.5, 5.5, 0, 0.000125, 1.0, 2.0))
print("{:%}|{:.1%}|{:.0%}|{:8.2%}|".format(0.5, 0.125, 1, 0.25))
print("{:f}|{:e}|{:%}|{:g}|{:.2f}".format(10, 10, 1, 7, True))
print("{:f}|{:F}|{:e}|{:+.2f}|{:08.2f}|{:>6}|{:<6}|".format(float("inf"), float("inf"), float("nan"),
                                                             float("nan"), float("-inf"), float("inf"), float("nan")))
print("{}|{}|{}|{}|{:5}|{:<5}|{:05}".format(1.5, -0.0, 1e16, 0.1, 1.5, 1.5, -1.5))

print()
print("-- text")
for s in ("", "a", "mid", "longer text"):
    print("[{:<8}][{:>8}][{:^8}][{:*^9}][{:.3}][{:>6.2}][{:_<5.1}]".format(s, s, s, s, s, s, s))
print("{0}{1}{0}|{1}{0}{1}".format("ab", "cd"), "{}-{}-{}".format(1, "two", 3.0), "{2}{1}{0}".format("a", "b", "c"))
print("{0!r}|{0!s}|{0!r:>8}|{0!s:<6}|".format("q"), "{!r}{!s}".format("a", "b"))
print("{!r}|{!s}|{!s:>10}|{!r:^12}".format(None, [1, "a"], (1, 2), {"k": 1}))
print("{}|{}|{}|{}".format(None, True, [1.5, "x"], (1,)), "{:d}|{}".format(True, False))
print("{{}}|{{{}}}|}}{{".format(7), "{{{0}}}".format(8), "{{0}}".format(1), "x{}y".format(""))
print("{:5}|{:>5}|{:<5}|{:^5}|{:05}|{:0>5}|{:x<5}".format(True, 42, 42, 42, 42, "ab", "ab"))

print()
print("-- fields from arguments")
point = {"x": 3, "y": -4}
print("({x}, {y})".format(**point), "{0}/{1}".format(*[10, 20]), "{a}{b}{a}".format(a="<", b="-"))
for width, prec in ((6, 1), (10, 3), (12, 5)):
    print("[{:{}.{}f}] [{v:{w}.{p}f}] [{:>{}}]".format(3.14159, width, prec, "r", width, v=-2.71828, w=width, p=prec),
          "[{0:{1}.{2}f}] [{0:>{1}}]".format(1.5, width, prec))
print("[{:{}{}{}}]".format("x", "*", "^", 7), "[{0:{1}}]".format("y", ">4"), "[{:{}}]".format(5, "+"))
print("[{:{fill}{align}{width}}]".format("z", fill="-", align=">", width=5), "[{a:{b}}]".format(a=5, b=3))
cols = [("id", 4, ">"), ("name", 10, "<"), ("score", 7, ">")]
print("|".join("{:{}{}}".format(t, a, w) for t, w, a in cols))
for row in ((1, "ann", 9.5), (22, "bob", 10.25), (333, "carmen", 7.75)):
    print("|".join("{:{}{}}".format(v, a, w) for v, (t, w, a) in zip(row, cols)))
print("{0:{1}}{2}".format(1, 5, 9), "{:>3}{:<3}{:^3}|".format(1, 2, 3), "{10}".format(*range(11)))
print("{00}|{01}|{0}".format("z", "y"), "{k}{k}".format(k="zz"), "{ab1_}".format(ab1_=2))
print(format(3.5), format(3.5, ""), format(42, "x"), format("a", ">3"), format(1e-7, ".2e"), format(2 ** 64, ","))
print(format(True), format(None), format([1]), format(-7, "+05d"), format(0.5, "%"), format("txt", "^7"))

print("-- widths count characters, fills may be any character")
print("{:€^7}|{:é<5}|{:>5}|{:.2}|{:^6}|".format("ab", "x", "é", "äöü", "日本"))
print("%5s|%-5s|%.2s|%5.1s|%c|" % ("é", "ü", "äöü", "日本", "ß"))
print("{:€>8,}|{:*<+9.2f}|{:ä=+8}|{:x<4}|{:x>4}".format(1234, 2.5, -42, "日本", "日本"), f"{'ñ':_^5}|{3.5:€<6}|")
