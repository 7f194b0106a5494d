# Numeric workloads of the kind run on the board: root finding, integration,
# statistics, linear algebra, unit conversion and finance tables. Results are
# printed with few enough digits that single- and double-precision runs agree.


def newton_sqrt(x, tol=1e-5):
    if x == 0:
        return 0.0, 0
    g = x if x >= 1 else 1.0
    steps = 0
    while True:
        nxt = 0.5 * (g + x / g)
        steps += 1
        if abs(nxt - g) <= tol * nxt or steps > 60:
            return nxt, steps
        g = nxt


print("-- Newton square roots")
for x in (2, 3, 10, 0.25, 144, 1e6, 0.0004, 0):
    r, n = newton_sqrt(x)
    print("sqrt(%g) = %.5g  check %.4g  steps<=12 %s" % (x, r, r * r, n <= 12))


def cube_root(a):
    # Newton on f(x) = x**3 - a
    x = a / 3 if a > 1 else 1.0
    for _ in range(40):
        x = x - (x ** 3 - a) / (3 * x * x)
    return x


print("cube roots", ["%.4f" % cube_root(v) for v in (8, 27, 2, 1000, 0.125)])

print("-- integration")


def trapezoid(f, a, b, n):
    h = (b - a) / n
    s = 0.5 * (f(a) + f(b))
    for i in range(1, n):
        s += f(a + i * h)
    return s * h


def simpson(f, a, b, n):
    if n % 2:
        n += 1
    h = (b - a) / n
    s = f(a) + f(b)
    for i in range(1, n):
        s += (4 if i % 2 else 2) * f(a + i * h)
    return s * h / 3


def poly(x):
    return 3 * x * x + 2 * x + 1


def recip(x):
    return 1 / x


def bump(x):
    return x ** 4 - x ** 3


for name, f, a, b, exact in (("poly", poly, 0, 2, 14.0), ("recip", recip, 1, 2, 0.6931472),
                             ("bump", bump, 0, 1, -0.05)):
    for n in (4, 16, 64):
        t = trapezoid(f, a, b, n)
        s = simpson(f, a, b, n)
        print("%-5s n=%2d trap %.4f simp %.4f err<1e-2 %s" % (name, n, t, s, abs(s - exact) < 1e-2))

print("-- statistics")
data = [12.5, 7.25, 3.0, 9.75, 15.5, 7.25, 11.0, 4.5, 8.0, 10.25, 6.5]


def mean(xs):
    return sum(xs) / len(xs)


def variance(xs, sample=True):
    m = mean(xs)
    ss = sum((x - m) ** 2 for x in xs)
    return ss / (len(xs) - 1 if sample else len(xs))


def median(xs):
    s = sorted(xs)
    n = len(s)
    mid = n // 2
    return s[mid] if n % 2 else (s[mid - 1] + s[mid]) / 2


def mode(xs):
    counts = {}
    for x in xs:
        counts[x] = counts.get(x, 0) + 1
    best = max(counts.values())
    return sorted(k for k, v in counts.items() if v == best)


m = mean(data)
v = variance(data)
print("n %d min %.2f max %.2f range %.2f" % (len(data), min(data), max(data), max(data) - min(data)))
print("mean %.4f median %.2f mode %s" % (m, median(data), mode(data)))
print("sample var %.4f pop var %.4f sd %.4f" % (v, variance(data, False), v ** 0.5))
print("median of even list", median(data[:-1]))
z = [round((x - m) / v ** 0.5, 2) for x in data]
print("z-scores", z)
print("above mean", [x for x in data if x > m])
# Running mean and variance (Welford), compared with the two-pass results.
n = 0
run_mean = 0.0
m2 = 0.0
for x in data:
    n += 1
    d = x - run_mean
    run_mean += d / n
    m2 += d * (x - run_mean)
print("welford mean %.4f var %.4f" % (run_mean, m2 / (n - 1)))
# Least-squares line through points.
xs = [1, 2, 3, 4, 5, 6]
ys = [2.1, 3.9, 6.2, 7.8, 10.1, 12.0]
mx, my = mean(xs), mean(ys)
sxy = sum((a - mx) * (b - my) for a, b in zip(xs, ys))
sxx = sum((a - mx) ** 2 for a in xs)
slope = sxy / sxx
print("fit y = %.3f x + %.3f" % (slope, my - slope * mx))

print("-- matrices")


def matmul(a, b):
    rows, inner, cols = len(a), len(b), len(b[0])
    return [[sum(a[i][k] * b[k][j] for k in range(inner)) for j in range(cols)] for i in range(rows)]


def show(mat, fmt="%8.3f"):
    for row in mat:
        print("".join(fmt % x for x in row))


A = [[2.0, 1.0, -1.0], [-3.0, -1.0, 2.0], [-2.0, 1.0, 2.0]]
B = [[1.5, 0.0], [0.5, 2.0], [-1.0, 0.25]]
show(matmul(A, B))
I3 = [[1.0 if i == j else 0.0 for j in range(3)] for i in range(3)]
print("A*I == A", matmul(A, I3) == A)


def solve(a, b):
    # Gaussian elimination with partial pivoting on copies of a and b.
    n = len(a)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for col in range(n):
        piv = max(range(col, n), key=lambda r: abs(m[r][col]))
        if abs(m[piv][col]) < 1e-6:
            raise ValueError("singular")
        m[col], m[piv] = m[piv], m[col]
        for r in range(col + 1, n):
            f = m[r][col] / m[col][col]
            for c in range(col, n + 1):
                m[r][c] -= f * m[col][c]
    x = [0.0] * n
    for i in range(n - 1, -1, -1):
        s = m[i][n] - sum(m[i][j] * x[j] for j in range(i + 1, n))
        x[i] = s / m[i][i]
    return x


sol = solve(A, [8.0, -11.0, -3.0])
print("solution", ["%.4f" % v for v in sol])
print("residual ok", all(abs(sum(A[i][j] * sol[j] for j in range(3)) - rhs) < 1e-4
                         for i, rhs in enumerate([8.0, -11.0, -3.0])))
H = [[1 / (i + j + 1) for j in range(3)] for i in range(3)]
print("hilbert", ["%.2f" % v for v in solve(H, [1.0, 0.0, 0.0])])
try:
    solve([[1.0, 2.0], [2.0, 4.0]], [1.0, 2.0])
except ValueError as e:
    print("ValueError", e)


def det(a):
    n = len(a)
    m = [row[:] for row in a]
    d = 1.0
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        if m[p][c] == 0:
            return 0.0
        if p != c:
            m[c], m[p] = m[p], m[c]
            d = -d
        d *= m[c][c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            for k in range(c, n):
                m[r][k] -= f * m[c][k]
    return d


print("det A %.3f det I %.1f" % (det(A), det(I3)))

print("-- Mandelbrot")
for row in range(11):
    y = 1.2 - row * 0.24
    line = ""
    for col in range(40):
        x = -2.1 + col * 0.075
        zr = zi = 0.0
        it = 0
        while it < 30 and zr * zr + zi * zi < 4.0:
            zr, zi = zr * zr - zi * zi + x, 2 * zr * zi + y
            it += 1
        line += " .:-=+*#%@"[it % 10] if it < 30 else "@"
    print(line)

print("-- Mandelbrot with complex numbers")
for row in range(5):
    line = ""
    for col in range(24):
        c = complex(-2.0 + col * 0.125, 1.0 - row * 0.5)
        z = 0j
        n = 0
        while n < 20 and abs(z) <= 2:
            z = z * z + c
            n += 1
        line += "#" if n == 20 else "."
    print(line)

print("-- unit conversions")
for c in range(-40, 101, 20):
    f = c * 9 / 5 + 32
    k = c + 273.15
    print("%5d C = %6.1f F = %7.2f K" % (c, f, k))
for miles in (1, 5, 26.2, 100):
    print("%6.1f mi = %8.3f km" % (miles, miles * 1.609344))
for psi in (14.7, 30, 100):
    print("{:6.1f} psi = {:8.2f} kPa = {:6.3f} bar".format(psi, psi * 6.894757, psi * 0.06894757))
for deg in (0, 30, 45, 90, 180, 270, 360):
    print("%3d deg = %.4f rad" % (deg, deg * 3.14159265 / 180))

print("-- compound interest")
principal = 1000.0
for rate in (0.01, 0.05, 0.1):
    row = []
    bal = principal
    for year in range(1, 11):
        bal *= 1 + rate
        if year in (1, 5, 10):
            row.append("%8.1f" % bal)
    print("rate {:>4.0%}".format(rate), " ".join(row))
print("year   balance  interest")
bal = 2500.0
for year in range(1, 6):
    interest = bal * 0.045
    bal += interest
    print("{:>4} {:>8.1f} {:>8.2f}".format(year, bal, interest))
# Monthly loan payment and amortisation summary.
loan, annual, months = 12000.0, 0.06, 36
r = annual / 12
payment = loan * r / (1 - (1 + r) ** -months)
print("payment %.1f" % payment)
owed = loan
paid_interest = 0.0
for mth in range(months):
    i = owed * r
    paid_interest += i
    owed -= payment - i
print("total interest %.0f final balance small %s" % (paid_interest, abs(owed) < 5))
