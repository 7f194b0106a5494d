# Maths library calls: points to polar form and back, a Gaussian integral,
# sums of logarithms and powers, and angles of large arguments.
import math


def polar_round_trip(n):
    worst = 0.0
    total = 0.0
    for i in range(n):
        x = (i - n / 2) / 7.0 + 0.01
        for j in range(n):
            y = (j - n / 2) / 5.0 + 0.02
            r = math.sqrt(x * x + y * y)
            t = math.atan2(y, x)
            bx = r * math.cos(t)
            by = r * math.sin(t)
            err = abs(bx - x) + abs(by - y)
            if err > worst:
                worst = err
            total += r
    return total / (n * n), worst


# Sums run in blocks of 100 terms, so that single precision keeps up.
def gaussian_integral(n):
    # The integral of exp(-x^2) over [-6, 6] by the midpoint rule.
    h = 12.0 / n
    total = 0.0
    for b in range(0, n, 100):
        s = 0.0
        for k in range(b, b + 100):
            x = -6.0 + (k + 0.5) * h
            s += math.exp(-x * x)
        total += s
    return total * h


def log_sum(n):
    # log(n!) against Stirling's formula.
    total = 0.0
    for b in range(1, n + 1, 100):
        s = 0.0
        for k in range(b, b + 100):
            s += math.log(k)
        total += s
    return total, n * math.log(n) - n + 0.5 * math.log(2 * math.pi * n)


def powers(n):
    s = 0.0
    for k in range(n):
        s += math.pow(1.0 + k / n, 0.5) - math.sqrt(1.0 + k / n)
    return s


def angles(n):
    # sin^2 + cos^2 of large arguments, and inverse functions back.
    worst = 0.0
    for k in range(1, n):
        x = k * 1234.5
        s = math.sin(x)
        c = math.cos(x)
        worst = max(worst, abs(s * s + c * c - 1.0))
        a = math.asin(s)
        worst = max(worst, abs(math.sin(a) - s))
        t = math.atan(math.tan(a))
        worst = max(worst, abs(t - a))
    return worst


mean_r, worst = polar_round_trip(300)
print("%.2f" % mean_r, worst < 1e-4)
g = gaussian_integral(100000)
print("%.3f" % g, abs(g - math.sqrt(math.pi)) < 1e-3)
s, st = log_sum(100000)
print(abs(s - st) / s < 1e-4)
print(abs(powers(100000)) < 1e-2)
print(angles(30000) < 1e-5)
