# A 2-D/3-D vector and a small matrix class with the full operator set:
# arithmetic, reflected and in-place forms, unary operators, comparisons,
# hashing (as dict keys and set members) and conversions.


class Vec:

    def __init__(self, *c):
        self.c = tuple(c)

    def __repr__(self):
        return "Vec" + repr(self.c)

    def __str__(self):
        return "<" + ", ".join(str(v) for v in self.c) + ">"

    def _zip(self, o):
        if not isinstance(o, Vec):
            return None
        if len(o.c) != len(self.c):
            raise ValueError("dimension mismatch")
        return zip(self.c, o.c)

    def __add__(self, o):
        z = self._zip(o)
        if z is None:
            return NotImplemented
        return Vec(*[a + b for a, b in z])

    def __sub__(self, o):
        z = self._zip(o)
        if z is None:
            return NotImplemented
        return Vec(*[a - b for a, b in z])

    def __mul__(self, k):
        if isinstance(k, Vec):
            # dot product
            return sum(a * b for a, b in self._zip(k))
        if isinstance(k, int):
            return Vec(*[a * k for a in self.c])
        return NotImplemented

    def __rmul__(self, k):
        if isinstance(k, int):
            return Vec(*[k * a for a in self.c])
        return NotImplemented

    def __radd__(self, o):
        # sum() starts from 0
        if o == 0:
            return self
        return NotImplemented

    def __floordiv__(self, k):
        return Vec(*[a // k for a in self.c])

    def __mod__(self, k):
        return Vec(*[a % k for a in self.c])

    def __truediv__(self, k):
        return Vec(*[a / k for a in self.c])

    def __matmul__(self, o):
        # cross product of 3-vectors
        if not isinstance(o, Vec):
            return NotImplemented
        a, b = self.c, o.c
        return Vec(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])

    def __pow__(self, n):
        return Vec(*[a ** n for a in self.c])

    def __neg__(self):
        return Vec(*[-a for a in self.c])

    def __pos__(self):
        return self

    def __abs__(self):
        return sum(a * a for a in self.c)

    def __invert__(self):
        return Vec(*reversed(self.c))

    def __bool__(self):
        return any(self.c)

    def __len__(self):
        return len(self.c)

    def __getitem__(self, i):
        return self.c[i]

    def __eq__(self, o):
        return isinstance(o, Vec) and self.c == o.c

    def __ne__(self, o):
        return not self.__eq__(o)

    def __lt__(self, o):
        return abs(self) < abs(o)

    def __le__(self, o):
        return abs(self) <= abs(o)

    def __gt__(self, o):
        return abs(self) > abs(o)

    def __ge__(self, o):
        return abs(self) >= abs(o)

    def __hash__(self):
        return hash(self.c)

    def __iadd__(self, o):
        # in place: the same object changes
        self.c = tuple(a + b for a, b in self._zip(o))
        return self

    def __isub__(self, o):
        self.c = tuple(a - b for a, b in self._zip(o))
        return self


a = Vec(1, 2, 3)
b = Vec(4, 5, 6)
print(a, repr(b), str(a + b), a - b)
print(a * 2, 3 * a, a * b, a @ b, b @ a)
print(b // 4, b % 4, a ** 2, -a, +a is a, abs(a), ~a)
print([round(v, 3) for v in (b / 2).c])
print(bool(a), bool(Vec(0, 0)), len(a), a[0], a[-1], list(a), a[1:])
print(a == Vec(1, 2, 3), a != Vec(1, 2, 3), a == b, a != b, a == (1, 2, 3))
print(a < b, a <= b, a > b, a >= b, b > a, Vec(3, 2, 1) <= a, Vec(3, 2, 1) >= a)
print(sum([a, b, Vec(1, 1, 1)]))
print(max([b, a, Vec(9, 0, 0)]), min([b, a, Vec(9, 0, 0)]))
print(sorted([b, Vec(0, 0, 1), a]))
print(sorted([b, Vec(0, 0, 1), a], reverse=True))

# in-place operators keep identity when the class defines them
keep = a
a += b
print(a, keep is a, keep)
a -= Vec(1, 1, 1)
print(a, keep is a)
# ... and fall back to the plain operator (a new object) otherwise
c = Vec(1, 1)
before = c
c *= 5
print(c, before, c is before)
c //= 2
print(c, c is before)
c **= 2
print(c)

# NotImplemented from both sides ends in TypeError
for expr in (lambda: a + 1, lambda: 1 + a, lambda: a - "s", lambda: "s" * Vec(1), lambda: a * 1.5):
    try:
        expr()
        print("no error")
    except TypeError:
        print("TypeError")
try:
    Vec(1, 2) + Vec(1, 2, 3)
except ValueError as e:
    print("ValueError", e)

# hashing: equal vectors are the same key
d = {Vec(1, 2): "first", Vec(3, 4): "second"}
d[Vec(1, 2)] = "replaced"
print(len(d), d[Vec(1, 2)], d[Vec(3, 4)], Vec(3, 4) in d, Vec(4, 3) in d)
s = {Vec(1, 2), Vec(1, 2), Vec(2, 1), Vec(1, 2, 0)}
print(len(s), Vec(2, 1) in s, Vec(9) in s)
print(hash(Vec(5, 6)) == hash(Vec(5, 6)), hash(Vec(5, 6)) == hash((5, 6)))
counts = {}
for v in [Vec(1), Vec(2), Vec(1), Vec(1), Vec(3), Vec(2)]:
    counts[v] = counts.get(v, 0) + 1
print(sorted((k[0], n) for k, n in counts.items()))


class Matrix:
    def __init__(self, rows):
        self.rows = [list(r) for r in rows]
        self.n = len(self.rows)
        self.m = len(self.rows[0]) if self.rows else 0

    @classmethod
    def identity(cls, n):
        return cls([[1 if i == j else 0 for j in range(n)] for i in range(n)])

    @classmethod
    def zeros(cls, n, m):
        return cls([[0] * m for _ in range(n)])

    def __repr__(self):
        return "Matrix(%r)" % (self.rows,)

    def __str__(self):
        w = max(len(str(v)) for r in self.rows for v in r)
        return "\n".join("[" + " ".join("%*d" % (w, v) for v in r) + "]" for r in self.rows)

    def __getitem__(self, ij):
        if isinstance(ij, tuple):
            i, j = ij
            return self.rows[i][j]
        return Vec(*self.rows[ij])

    def __setitem__(self, ij, v):
        i, j = ij
        self.rows[i][j] = v

    def __eq__(self, o):
        return isinstance(o, Matrix) and self.rows == o.rows

    __hash__ = None

    def __add__(self, o):
        return Matrix([[x + y for x, y in zip(r, s)] for r, s in zip(self.rows, o.rows)])

    def __mul__(self, k):
        return Matrix([[x * k for x in r] for r in self.rows])

    __rmul__ = __mul__

    def __matmul__(self, o):
        if isinstance(o, Vec):
            return Vec(*[sum(x * y for x, y in zip(r, o.c)) for r in self.rows])
        cols = list(zip(*o.rows))
        return Matrix([[sum(x * y for x, y in zip(r, c)) for c in cols] for r in self.rows])

    def __rmatmul__(self, v):
        # row vector times matrix
        return Vec(*[sum(x * y for x, y in zip(v.c, col)) for col in zip(*self.rows)])

    def __pow__(self, k):
        r = Matrix.identity(self.n)
        base = self
        while k:
            if k & 1:
                r = r @ base
            base = base @ base
            k >>= 1
        return r

    def transpose(self):
        return Matrix(zip(*self.rows))

    def det(self):
        if self.n == 1:
            return self.rows[0][0]
        if self.n == 2:
            (p, q), (r, s) = self.rows
            return p * s - q * r
        total = 0
        for j in range(self.m):
            minor = Matrix([row[:j] + row[j + 1:] for row in self.rows[1:]])
            total += (-1) ** j * self.rows[0][j] * minor.det()
        return total

    def __iter__(self):
        return iter(self.rows)

    def __len__(self):
        return self.n

    def __contains__(self, v):
        return any(v in r for r in self.rows)


m = Matrix([[1, 2], [3, 4]])
print(m)
print(repr(m.transpose()), m[1], m[0, 1], len(m), 4 in m, 5 in m, 5 not in m)
print(m @ m == Matrix([[7, 10], [15, 22]]), m @ Matrix.identity(2) == m, m == [[1, 2], [3, 4]])
print((m * 2).rows, (3 * m).rows, (m + m).rows)
print(m @ Vec(1, 1), Vec(1, 1) @ m)
fib = Matrix([[1, 1], [1, 0]]) ** 40
print(fib[0, 1], (Matrix([[1, 1], [1, 0]]) ** 90)[0, 1])
m3 = Matrix([[2, -3, 1], [2, 0, -1], [1, 4, 5]])
print(m3.det(), Matrix.identity(4).det(), Matrix([[6]]).det())
z = Matrix.zeros(2, 3)
z[1, 2] = 7
z[0, 0] = -1
print(z)
print([r for r in z], list(map(sum, z)))
try:
    hash(m)
except TypeError:
    print("matrix unhashable")
try:
    {m: 1}
except TypeError:
    print("matrix not a key")
print(type(Matrix.identity(3)).__name__, Matrix.identity(3).rows[2])

# hash and equality without custom methods: identity
class Plain:
    pass


p, q = Plain(), Plain()
print(p == p, p == q, p != q, hash(p) == hash(p), len({p, q, p}))
print({p: 1, q: 2}[q])
