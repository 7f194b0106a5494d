# Behaviour that follows from floats being single precision held inside the
# value word (the two lowest mantissa bits are not stored), and from the
# system's own messages. The expected output is written from those rules.


def attempt(f, *args):
    try:
        return repr(f(*args))
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)


print("-- shortest text that reads back")
a, b = 1.0, 3.0
for v in (0.1, a / b, 2 * a / b, 0.1 + 0.2, 1 / 7, 100 / 3, 1.0 - 0.9, 2 ** 0.5, 1e16, 1e15, 1e-07, 1.0, -0.0,
          123456789.0, 1e10, 2.0 ** 40, 3.4e38, 16777217.0):
    print(repr(v), str(v), v == float(repr(v)))
print(1e38 * 10, -1e38 * 10, 1e38 * 10 - 1e38 * 10, 1e39, float("1e39"), 10.0 ** 50, 1e-30 * 1e-30, 1e-46)
print(float("9" * 20), float("1" * 12), float("0." + "0" * 30 + "1"))

print("-- precision of the stored value")
print(1.0000001 == 1.0, 1.0000003 == 1.0, 1.0000006 == 1.0, 524289.0 == 524289, 1048577.0 == 1048577,
      1048577.0 > 1048577, int(1048577.0))
print(2 ** 24 + 1 == float(2 ** 24 + 1), int(float(2 ** 24 + 1)), 1e10 == 10 ** 10, int(1e10))
print(sum([0.1] * 10) == 1.0, round(9.995, 2), round(0.5), round(1.5), round(-2.5), round(2.675, 2))

print("-- int and float limits")
print(int(2.0 ** 30), int(-2.0 ** 30), int(2.0 ** 31), int(-3.5), int(3.4028235e38) == 2 ** 128 - 2 ** 104)
print(attempt(int, float("inf")), "|", attempt(int, float("-inf")), "|", attempt(int, float("nan")))
print(attempt(round, float("inf")), "|", attempt(round, float("nan")))
print(float(2 ** 200), float(-(2 ** 200)), float(10 ** 39), 2 ** 200 * 1.0, 2.0 ** 200, (2 ** 128) / 1.0)
print(hash(2.5), hash(-2.5), hash(0.5), hash(-0.999), hash(7.9), hash(-0.0))

print("-- messages")
for f in (lambda: 1.0 / 0, lambda: 1 / 0.0, lambda: 1.0 // 0.0, lambda: 1.0 % 0, lambda: divmod(1.0, 0.0),
          lambda: 0.0 ** -1, lambda: 1j / 0, lambda: (1 + 1j) / 0j, lambda: 1j // 1, lambda: 0j ** -1,
          lambda: 0j ** 1j, lambda: float("1e"), lambda: float("abc"), lambda: float(""),
          lambda: float("1.5j"), lambda: complex("1+2"), lambda: complex("(1+2j)"), lambda: float([1]),
          lambda: float(1j), lambda: int(1j), lambda: complex(1, "x"), lambda: int("abc"),
          lambda: int("012", 0), lambda: int("1", 37), lambda: (1 + 2j) < 1, lambda: 1.5 < "x",
          lambda: 1j % 2, lambda: float(1, 2)):
    print(attempt(f))

print("-- complex results")
print(type((-8.0) ** (1 / 3)).__name__, type(-8.0 ** 2).__name__,
      complex(1, 2j), 0j ** 0, hash(1 + 2j), hash(3.5 + 7.9j), complex("1+2j").imag)

print("-- float operations take any operand that converts through __float__")


class Gauge:
    def __float__(self):
        return 2.5


print(1.0 + Gauge(), 2.0 * Gauge(), 10.0 / Gauge(), 1.0 < Gauge(), 1.0 - Gauge())
