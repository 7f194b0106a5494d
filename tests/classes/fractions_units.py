# Number-like classes: an exact rational type that mixes with ints (in both
# operand orders), keeps a normal form, orders totally and hashes like the
# int it equals; and physical quantities with units that refuse to mix
# incompatible dimensions.


def gcd(a, b):
    while b:
        a, b = b, a % b
    return abs(a)


class Fraction:
    __slots__ = ("num", "den")

    def __init__(self, num, den=1):
        if isinstance(num, Fraction):
            num, den = num.num * den, num.den
        if den == 0:
            raise ZeroDivisionError("zero denominator")
        if den < 0:
            num, den = -num, -den
        g = gcd(num, den) or 1
        self.num = num // g
        self.den = den // g

    @classmethod
    def from_string(cls, text):
        if "/" in text:
            a, b = text.split("/")
            return cls(int(a), int(b))
        return cls(int(text))

    @staticmethod
    def _coerce(o):
        if isinstance(o, Fraction):
            return o
        if isinstance(o, int):
            return Fraction(o)
        return None

    def __repr__(self):
        return "Fraction(%d, %d)" % (self.num, self.den)

    def __str__(self):
        return str(self.num) if self.den == 1 else "%d/%d" % (self.num, self.den)

    def __add__(self, o):
        o = Fraction._coerce(o)
        if o is None:
            return NotImplemented
        return Fraction(self.num * o.den + o.num * self.den, self.den * o.den)

    __radd__ = __add__

    def __sub__(self, o):
        o = Fraction._coerce(o)
        if o is None:
            return NotImplemented
        return Fraction(self.num * o.den - o.num * self.den, self.den * o.den)

    def __rsub__(self, o):
        o = Fraction._coerce(o)
        if o is None:
            return NotImplemented
        return o - self

    def __mul__(self, o):
        o = Fraction._coerce(o)
        if o is None:
            return NotImplemented
        return Fraction(self.num * o.num, self.den * o.den)

    __rmul__ = __mul__

    def __truediv__(self, o):
        o = Fraction._coerce(o)
        if o is None:
            return NotImplemented
        return Fraction(self.num * o.den, self.den * o.num)

    def __rtruediv__(self, o):
        return Fraction._coerce(o) / self

    def __floordiv__(self, o):
        q = self / o
        return q.num // q.den

    def __mod__(self, o):
        return self - Fraction._coerce(o) * (self // o)

    def __divmod__(self, o):
        return self // o, self % o

    def __pow__(self, n):
        if n < 0:
            return Fraction(self.den ** -n, self.num ** -n)
        return Fraction(self.num ** n, self.den ** n)

    def __neg__(self):
        return Fraction(-self.num, self.den)

    def __abs__(self):
        return Fraction(abs(self.num), self.den)

    def __bool__(self):
        return self.num != 0

    def __int__(self):
        return self.num // self.den if self.num >= 0 else -(-self.num // self.den)

    def __float__(self):
        return self.num / self.den

    def _cmp(self, o):
        o = Fraction._coerce(o)
        return self.num * o.den - o.num * self.den

    def __eq__(self, o):
        o = Fraction._coerce(o)
        return o is not None and self.num == o.num and self.den == o.den

    def __lt__(self, o):
        return self._cmp(o) < 0

    def __le__(self, o):
        return self._cmp(o) <= 0

    def __gt__(self, o):
        return self._cmp(o) > 0

    def __ge__(self, o):
        return self._cmp(o) >= 0

    def __hash__(self):
        return hash(self.num) if self.den == 1 else hash((self.num, self.den))


F = Fraction
half, third = F(1, 2), F(1, 3)
print(half + third, half - third, half * third, half / third, repr(-half), abs(F(-3, 4)))
print(half + 1, 1 + half, 2 - half, half - 2, 3 * third, third * 3, 1 / half, half / 2, half ** 2, half ** -3)
print(F(7, 2) // 1, F(7, 2) % 1, divmod(F(7, 2), F(1, 3)), F(-7, 2) // 1)
print(F(6, -8), F(0, 5), F(10, 5), F(F(1, 2), 3), F.from_string("-12/8"), F.from_string("7"))
print(half == F(2, 4), half == 0.5, F(4, 2) == 2, 2 == F(4, 2), half != third, F(0) == 0)
print(half > third, half < third, third <= third, half >= 1, F(5, 2) > 2, F(3, 2) < 2)
print(sorted([F(3, 4), F(1, 8), F(1), F(-1, 2), F(0)]), sorted([F(1), F(1, 2)], reverse=True), max([half, third, F(2, 3)]), min(third, half))
print(bool(F(0)), bool(third), int(F(7, 2)), int(F(-7, 2)), round(float(F(1, 3)), 4))
print(hash(F(4, 2)) == hash(2), {F(4, 2): "two"}[2], len({F(1, 2), F(2, 4), F(3, 6), half}))
total = sum(F(1, n * (n + 1)) for n in range(1, 20))
print(total, sum([F(1, 2)] * 4), sum(F(1, 2 ** k) for k in range(1, 11)))
h = F(0)
for k in range(1, 11):
    h += F(1, k)
print("harmonic", h, h.num.bit_length(), h > 2)
n = 1
n += half  # int has no in-place form for a Fraction: 1 + half, then half.__radd__(1)
n -= third
n *= 6
print(n, type(n).__name__)
x = F(1)
for _ in range(5):
    x = (x + F(2) / x) / 2  # Newton's steps towards the square root of 2
print(x, x * x - 2 < F(1, 10 ** 20), float(x) > 1.41)
for bad in (lambda: F(1, 0), lambda: half / F(0), lambda: half + "1", lambda: half < "a"):
    try:
        bad()
    except (ZeroDivisionError, TypeError, AttributeError) as e:
        print(type(e).__name__)


class DimensionError(Exception):
    pass


class Quantity:
    units = {"m": (1, 0, 0), "s": (0, 1, 0), "kg": (0, 0, 1)}
    names = ("m", "s", "kg")

    def __init__(self, value, dims):
        self.value = value
        self.dims = tuple(dims)

    @classmethod
    def of(cls, value, unit):
        return cls(value, cls.units[unit])

    def _check(self, o):
        if not isinstance(o, Quantity):
            raise TypeError("not a quantity")
        if o.dims != self.dims:
            raise DimensionError("%s vs %s" % (self.unit(), o.unit()))

    def unit(self):
        parts = []
        for name, p in zip(self.names, self.dims):
            if p == 1:
                parts.append(name)
            elif p:
                parts.append("%s^%d" % (name, p))
        return "*".join(parts) or "1"

    def __repr__(self):
        return "%s %s" % (self.value, self.unit())

    def __add__(self, o):
        self._check(o)
        return Quantity(self.value + o.value, self.dims)

    def __sub__(self, o):
        self._check(o)
        return Quantity(self.value - o.value, self.dims)

    def __mul__(self, o):
        if isinstance(o, Quantity):
            return Quantity(self.value * o.value, [a + b for a, b in zip(self.dims, o.dims)])
        return Quantity(self.value * o, self.dims)

    __rmul__ = __mul__

    def __truediv__(self, o):
        if isinstance(o, Quantity):
            return Quantity(self.value / o.value, [a - b for a, b in zip(self.dims, o.dims)])
        return Quantity(self.value / o, self.dims)

    def __rtruediv__(self, o):
        return Quantity(o / self.value, [-a for a in self.dims])

    def __pow__(self, n):
        return Quantity(self.value ** n, [a * n for a in self.dims])

    def __eq__(self, o):
        return isinstance(o, Quantity) and self.dims == o.dims and self.value == o.value

    def __lt__(self, o):
        self._check(o)
        return self.value < o.value

    def __hash__(self):
        return hash((self.value, self.dims))


m = Quantity.of(F(100), "m")
s = Quantity.of(F(8), "s")
kg = Quantity.of(F(3), "kg")
v = m / s
a = v / s
force = kg * a
print(v, a, force, force * m, 2 * m + m, m - Quantity.of(F(1), "m"), s ** 2, 1 / s)
print(v == Quantity(F(25, 2), (1, -1, 0)), m == s, m < 3 * m, sorted([3 * m, m, 2 * m]))
print(len({m, Quantity.of(F(100), "m"), s}), force.unit(), (m / m).unit())
for bad in (lambda: m + s, lambda: m < kg, lambda: m + 5):
    try:
        bad()
    except DimensionError as e:
        print("DimensionError", e)
    except TypeError as e:
        print("TypeError", e)
