# Float arithmetic on lists: a signal made of samples, smoothed by a moving
# average, differentiated, integrated by Simpson's rule, reduced to mean and
# variance, and fitted by least squares. Results print to a few places,
# where single and double precision agree.


def make_signal(n):
    out = []
    for i in range(n):
        t = i / n
        out.append(3.0 * t * t - 2.0 * t + 0.5 + 0.25 * ((i * 37) % 11 - 5) / 5.0)
    return out


def moving_average(xs, width):
    out = []
    acc = sum(xs[:width])
    out.append(acc / width)
    for i in range(width, len(xs)):
        acc += xs[i] - xs[i - width]
        out.append(acc / width)
    return out


def derivative(xs, h):
    return [(xs[i + 1] - xs[i - 1]) / (2 * h) for i in range(1, len(xs) - 1)]


def simpson(xs, h):
    n = len(xs) - 1
    if n % 2:
        n -= 1
    s = xs[0] + xs[n]
    for i in range(1, n, 2):
        s += 4 * xs[i]
    for i in range(2, n, 2):
        s += 2 * xs[i]
    return s * h / 3


def stats(xs):
    mean = sum(xs) / len(xs)
    var = sum((x - mean) * (x - mean) for x in xs) / len(xs)
    return mean, var


def fit_line(xs, ys):
    n = len(xs)
    sx = sum(xs)
    sy = sum(ys)
    sxx = sum(x * x for x in xs)
    sxy = sum(x * y for x, y in zip(xs, ys))
    slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
    return slope, (sy - slope * sx) / n


def horner(coeffs, x):
    r = 0.0
    for c in coeffs:
        r = r * x + c
    return r


results = []
for rep in range(56):
    n = 5000 + (rep % 8) * 250
    sig = make_signal(n)
    smooth = moving_average(sig, 25)
    d = derivative(smooth, 1.0 / n)
    area = simpson(sig, 1.0 / (n - 1))
    mean, var = stats(sig)
    xs = [i / n for i in range(len(smooth))]
    slope, icpt = fit_line(xs, smooth)
    poly = [horner([0.5, -1.0, 0.25, 2.0], x) for x in xs]
    results.append("%.2f %.3f %.3f %.2f %.2f %.2f %.2f" % (
        area, mean, var, slope, icpt, sum(d) / len(d), sum(poly) / len(poly)))
for r in results[:8]:
    print(r)
print(len(set(results)))
