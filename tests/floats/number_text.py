# Numbers from text and back, rounding, floor division and modulo with
# negative operands, mixed int/float comparisons, and inf/nan behaviour.
# Values are chosen so that single and double precision print alike.


def attempt(f, *args):
    try:
        return repr(f(*args))
    except Exception as e:
        return type(e).__name__


print("-- int from text")
for text, base in (("42", 10), ("  -17  ", 10), ("+8", 10), ("1_000_000", 10), ("0x1f", 16), ("0x1f", 0),
                   ("1F", 16), ("0b1011", 0), ("-0b1011", 2), ("0o777", 0), ("777", 8), ("z", 36),
                   ("ZZ", 36), ("00", 0), ("0", 0), ("123456789012345678901234567890", 10),
                   ("-99999999999999999999", 0), ("1_2_3", 0), ("\t12\n", 10)):
    print(repr(text), base, attempt(int, text, base))
for bad in ("", " ", "1.5", "12a", "0x", "0x1f", "1__0", "_1", "1_", "--1", "+-1", "0b2", "9" + "\n" + "9"):
    print("int(%r)" % bad, attempt(int, bad))
print("int(%r, 0)" % "012", attempt(int, "012", 0), "int(b'42')", attempt(int, b"42"))
print(int(7.9), int(-7.9), int(0.5), int(-0.5), int(1e6), int(-2.0 ** 31), int(2.0 ** 62), int(True))

print("-- float from text")
for text in ("3.5", "-2.25", "  7  ", "+0.5", "1e3", "1E-2", "2.5e+2", ".5", "5.", "-.125", "1_000.5",
             "1_0e1_0", "inf", "-inf", "+Infinity", "INF", "  nan  ", "-0", "0e0", "00012.50",
             "\t\n 4.5 \r", "1.5e-3"):
    v = float(text)
    print(repr(text), repr(v), v == v)
for bad in ("", " ", "abc", "1e", "1e+", "e5", ".", "1.5.2", "1,5", "0x10", "1.5j", "in", "nana",
            "infinit", "--1", "1 2", "1e5.5"):
    print("float(%r)" % bad, attempt(float, bad))
print(float(b"2.5"), float(bytearray(b"-1.75")), float(3), float(-2 ** 20), float(True), float(False))
print(attempt(float, [1]), attempt(float, None), attempt(float, "1", "2"))

print("-- printing")
for v in (0.0, -0.0, 1.0, -1.0, 0.5, 0.25, 0.1, 0.2, 0.3, 1.5, 100.0, 1e15, 1e16, 1e-4, 1e-5, 12.75,
          -3.125, 65536.0, 1e22, 2.0 ** -10, 123.5, 7.0e-3, 1e10):
    print(repr(v), str(v), "%s" % v, "{}".format(v), v)
print([0.5, -0.0, 1e16], (2.5,), {1.5: 2.0}, str([1e-5]))

print("-- round")
for v in (0.5, 1.5, 2.5, 3.5, -0.5, -1.5, -2.5, 0.4, 0.6, -0.6, 7.0, 1e5 + 0.5, 2.0 ** 18 + 0.5, -(2.0 ** 18) - 0.5):
    r = round(v)
    print(v, r, type(r).__name__)
for v, n in ((3.14159, 2), (3.14159, 3), (3.14159, 0), (1234.56, -1), (1234.56, -2), (-2.71828, 2),
             (-2.71828, 1), (0.125, 2), (0.375, 2), (2.5, 0), (3.5, 0), (15.0, -1), (25.0, -1),
             (0.0, 3), (-0.0, 1), (1.25, 1), (98.765, 1), (1234.5, -3)):
    r = round(v, n)
    print(v, n, "%.*f" % (max(n, 0), r), type(r).__name__)
for v, n in ((25, -1), (35, -1), (-25, -1), (1250, -2), (1350, -2), (149, -2), (151, -2), (5, 1),
             (2 ** 70 + 5, -1), (7, None)):
    print(v, n, round(v, n))
print(attempt(round, float("inf")), attempt(round, float("nan")), attempt(round, "1"))

print("-- floor division and modulo")
pairs = ((7.0, 2.0), (-7.0, 2.0), (7.0, -2.0), (-7.0, -2.0), (7.5, 2), (-7.5, 2), (7, -2.5),
         (0.0, -2.0), (-0.0, 2.0), (1, 0.25), (-1, 0.25), (5.0, 0.5), (-9, 2.5), (9, -2.5),
         (6.5, 6.5), (-6.5, 6.5), (1e6, 7.0), (0.75, -0.5))
for a, b in pairs:
    q, m = divmod(a, b)
    print(a, b, a // b, a % b, q, m, q * b + m == a)
for a, b in ((7, 2), (-7, 2), (7, -2), (-7, -2), (2 ** 70, 7), (-(2 ** 70), 7)):
    print(a, b, a // b, a % b, divmod(a, b))
for a, b in ((1.0, 0), (1, 0.0), (0.0, 0.0), (-1.5, -0.0)):
    print(a, b, attempt(lambda: a / b), attempt(lambda: a // b), attempt(lambda: a % b),
          attempt(divmod, a, b))
print("powers", 2 ** -1, 2 ** -2, (-2) ** -2, 2.0 ** 10, 1.5 ** 2, (-2.0) ** 3, 10.0 ** -3, 0.0 ** 0,
      attempt(lambda: 0.0 ** -1), attempt(lambda: 0 ** -1.5), 4 ** 0.5, 0.25 ** 0.5, 8 ** (1 / 3) > 1.99)

print("-- comparisons of floats with ints and big ints")
big = 2 ** 80
cases = ((3, 3.0), (3, 3.5), (-3, -3.5), (True, 1.0), (big, float(big)), (big + 1, float(big)),
         (float(big), big - 1), (-big, -float(big)), (2 ** 200, float("inf")), (-(2 ** 200), float("-inf")),
         (0.5, big), (-0.5, -big), (2 ** 19 + 1, 524289.0), (2 ** 19 + 1, 524288.0), (0, -0.0))
for a, b in cases:
    print(a == b, a != b, a < b, a <= b, a > b, a >= b)
print(max(1, 2.5, 2), min(3, 1.0, 1), sorted([3, 1.5, -2, big, -0.5, True]), 1 < 1.5 < 2 < 2.5)
print([1.0, 2] == [1, 2.0], (1, 2.5) < (1, 3), {1.0: "a"}[1], {2: "i", 2.0: "f"}, 2 in {2.0}, 1.5 in [1, 1.5])
print(hash(3.0) == hash(3), hash(big) == hash(float(big)), hash(-7.0) == hash(-7), hash(0.0) == hash(-0.0))

print("-- inf and nan")
inf = float("inf")
nan = float("nan")
ninf = -inf
print(inf, ninf, nan, -nan, abs(ninf), inf + 1, inf * -2, inf - inf, inf * 0, nan + 1, 1 / inf, -1 / inf)
print(inf == inf, inf > 1e30, ninf < -1e30, nan == nan, nan != nan, nan < 1, nan > 1, nan <= nan, nan is nan)
print(inf > big, ninf < -big, nan == big, nan < big, inf == big)
print(5.0 % inf, -5.0 % inf, 5.0 % ninf, divmod(5.0, inf), divmod(-5.0, inf), 5.0 // inf, -5.0 // inf)
print(inf // 2, inf % 2, nan % 1, 1 % nan, nan // 1, divmod(nan, 1), inf ** 0, nan ** 0, 1.0 ** nan)
print(attempt(int, inf), attempt(int, ninf), attempt(int, nan), bool(nan), bool(0.0), bool(-0.0))
print([x for x in (1.0, nan, 2.0, inf) if x == x], min(inf, 3), max(ninf, -3), sorted([inf, 1, ninf, 0.5]))
print(str(inf), repr(ninf), "%f %e %g" % (inf, ninf, nan), "{:f} {:E} {:G}".format(inf, ninf, nan),
      "%5.1f|%-6f|%+f" % (inf, nan, inf))
print(float("-inf") == ninf, -float("nan") != -nan, inf - 1e30 == inf)

print("-- big ints meet floats")
for expr in ("big + 0.5", "0.5 + big", "big * 1.5", "big / 2.0", "2.0 / big", "big // 3.0", "big % 3.0",
             "5.5 % big", "-5.5 % big", "divmod(big, 3.0 * 2 ** 60)[0]", "divmod(big, 3.0 * 2 ** 60)[1]", "big ** 0.5",
             "2.0 ** 80 == big", "big - 1.0 == big", "-big / 4", "big / 3", "(big + 1) / big", "10 ** 20 / 10 ** 10",
             "7 / 2", "-7 / 2", "2 ** 31 / 2", "True / 2", "-big // 2.5", "big > 1e24", "big < 1.3e24"):
    v = eval(expr)
    print(expr, "%.5g" % v if isinstance(v, float) else v)

print("-- values of classes derived from number and text types")


class Reading(float):
    pass


class Steps(int):
    pass


class Text(str):
    pass


class Raw(bytes):
    pass


r = Reading(3.75)
print(int(r), int(Reading(-7.9)), round(r), round(r, 1), float(r), complex(r, Steps(2)), r + 1, r * 2.0, -r, abs(Reading(-1.5)))
print(round(Steps(25), -1), round(Steps(35), -1), round(Steps(7)), type(round(Steps(7))).__name__, divmod(r, 2), r // 1, r % 1)
print(float(Text("2.5")), int(Text("7")), int(Text("ff"), 16), int(Raw(b"0x1f"), 0), complex(Text("1+2j")),
      complex(Text(" -1.5j ")), float(Raw(b"-0.25")))
print(hash(Reading(2.0)) == hash(2), Steps(3) == 3.0, Reading(1.5) < 2, 2 ** Reading(0.5) > 1.41, str(r), repr(Reading(0.1)))

print("-- objects that convert themselves")


class Gauge:
    def __float__(self):
        return 2.5


class BadGauge:
    def __float__(self):
        return "x"


class Phasor:
    def __complex__(self):
        return 1 + 2j


class Counter:
    def __int__(self):
        return 7


print(float(Gauge()), complex(Gauge()), "%f|%.1e|%g|%5.2f" % (Gauge(), Gauge(), Gauge(), Gauge()), complex(Phasor()),
      int(Counter()), "%d|%i" % (Counter(), Counter()))
for f in (lambda: float(BadGauge()), lambda: "%f" % object(), lambda: complex(BadGauge())):
    print(attempt(f))
