# Complex arithmetic workloads: quadratic roots, powers, magnitudes and
# parsing. Parts are printed rounded so single and double precision agree.


def c(z, digits=4):
    # A complex number as text with real and imaginary rounded (and -0 shown as 0).
    re = round(z.real, digits) + 0.0
    im = round(z.imag, digits) + 0.0
    return "(%s%+gj)" % (("%g" % re), im)


def csqrt(z):
    # Principal square root from the polar form, without cmath.
    r = abs(z)
    if r == 0:
        return 0j
    x = ((r + z.real) / 2) ** 0.5
    y = ((r - z.real) / 2) ** 0.5
    if z.imag < 0:
        y = -y
    return complex(x, y)


def quadratic(a, b, cc):
    d = b * b - 4 * a * cc
    if isinstance(d, complex) or d < 0:
        s = csqrt(complex(d))
    else:
        s = d ** 0.5
    return (-b + s) / (2 * a), (-b - s) / (2 * a)


print("-- quadratic roots")
for a, b, cc in ((1, -3, 2), (1, 2, 5), (2, 0, 8), (1, -2, 1), (1, 0, -2), (3, 1, 1), (1, 1j, 2),
                 (1, -4, 13)):
    r1, r2 = quadratic(a, b, cc)
    check = max(abs(a * r * r + b * r + cc) for r in (r1, r2))
    if isinstance(r1, complex):
        print(a, b, cc, "->", c(r1), c(r2), "residual small", check < 1e-4)
    else:
        print(a, b, cc, "->", "%.4f %.4f" % (r1, r2), "residual small", check < 1e-4)

print("-- arithmetic")
z1, z2 = 3 + 4j, 1 - 2j
print(z1 + z2, z1 - z2, z1 * z2, z1 / z2, -z1, +z2)
print(z1 + 1, 1 + z1, z1 - 1.5, 2.5 - z1, z1 * 2, 0.5 * z1, z1 / 2, 10 / z2)
print((2 + 0j) / 2j, c(4j / 2j), (1 + 1j) / (1 + 1j), (6 + 8j) / 2, c((3 - 1j) / -1j), (8 + 6j) / -2)
acc = 0j
for k in range(1, 6):
    acc += complex(k, -k) * (0.5 + 0.5j)
print("accumulated", acc)
print("abs", abs(z1), round(abs(z2) ** 2, 4), abs(-5j), abs(0j), abs(complex(-6, 8)))
print("real and imaginary", z1.real, z1.imag, (5j).real, type(z1.real).__name__, (1 + 2j).imag * 2)
print("conjugate by hand", complex(z1.real, -z1.imag), z1 * complex(z1.real, -z1.imag))
print("equality", z1 == 3 + 4j, z1 != z2, (2 + 0j) == 2, 2.0 == (2 + 0j), 1j == 1, (0j == 0))
print("truth", bool(0j), bool(1j), bool(1 + 0j), not 0j)
print("in collections", [1j, 2 + 3j], (1 - 1j,), {0: 1j}, 1j in [0, 1j])

print("-- powers")
for base, exp in ((1j, 2), (1 + 1j, 2), (1 + 1j, 3), (2 + 0j, 10), (1j, 0.5), (-1 + 0j, 0.5),
                  (3 + 4j, 0.5), (2, 1j), (1 + 2j, -1), (1j, 1j), (-8.0, 1 / 3), (-4.0, 0.5)):
    print(base, "**", "%.4g" % exp if isinstance(exp, float) else exp, "=", c(base ** exp))
print("0j ** 0", 0j ** 0, "0j ** 2", 0j ** 2, "(0j) ** 1.5", 0j ** 1.5)
# De Moivre: (cos t + i sin t) ** n has modulus 1.
z = complex(0.6, 0.8)
print("unit powers", ["%.4f" % abs(z ** n) for n in (1, 2, 5, 10)])
w = 1 + 0j
for _ in range(8):
    w *= z
print("repeated product", c(w), c(z ** 8))

print("-- roots of unity")
n = 6
root = complex(0.5, 0.8660254)
pts = [1 + 0j]
for k in range(1, n):
    pts.append(pts[-1] * root)
for k, p in enumerate(pts):
    print(k, c(p, 3), "%.3f" % abs(p))
total = sum(pts)
print("sum near zero", abs(total) < 1e-5)

print("-- construction and text")
for arg in ("1+2j", "-3.5j", " 4 ", "1e3-1e-3j", "j", "-j", "+1.5-2.5J", "0", "inf", "-infj",
            "2.5e2+0.5j"):
    print(repr(arg), complex(arg))
print(complex(), complex(2), complex(2.5, -1), complex(1, 2j), complex(1j, 1j), complex(3 + 4j),
      complex(True, False), complex(0, 1))
for bad in ("1+", "x", "1+2", "1j2", "", "1 + 2j", "j1"):
    try:
        complex(bad)
        print(repr(bad), "accepted")
    except ValueError:
        print(repr(bad), "ValueError")
for bad_op in (lambda: 1j // 1, lambda: 1j % 2, lambda: (1 + 1j) < (2 + 2j), lambda: int(1j),
               lambda: float(2j), lambda: 1j / 0, lambda: (1 + 1j) / 0j, lambda: 0j ** -1,
               lambda: 0j ** 1j, lambda: divmod(1j, 1)):
    try:
        bad_op()
        print("no error")
    except (TypeError, ZeroDivisionError) as e:
        print(type(e).__name__)
print("hash agrees with int and float", hash(2 + 0j) == hash(2), hash(complex(-3.0)) == hash(-3.0))

print("-- signal-style workload: a tiny DFT")
samples = [1.0, 0.5, -0.5, -1.0, -0.5, 0.5, 1.0, 0.0]
N = len(samples)
tw = [complex(1, 0), complex(0.70710678, -0.70710678), complex(0, -1), complex(-0.70710678, -0.70710678),
      complex(-1, 0), complex(-0.70710678, 0.70710678), complex(0, 1), complex(0.70710678, 0.70710678)]
for k in range(N):
    s = 0j
    for i, x in enumerate(samples):
        s += x * tw[(i * k) % N]
    print("bin %d |X| %.3f" % (k, abs(s)))
