# Float objects: many small points made from trigonometric values (series
# written here, so no module is needed), normalised and reduced to their
# component-wise maximum. Printed to three places, where single and double
# precision agree.
HALF_PI = 1.5707963267948966


def sin(x):
    # reduce to [-pi/2, pi/2] by symmetry, then a Taylor polynomial
    k = int(x / 3.141592653589793 + (0.5 if x >= 0 else -0.5))
    x -= k * 3.141592653589793
    x2 = x * x
    s = x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72))))
    return -s if k % 2 else s


def cos(x):
    return sin(x + HALF_PI)


class Point:
    def __init__(self, i):
        a = (i % 1000) * 0.00628
        self.x = x = sin(a)
        self.y = cos(a) * 3
        self.z = (x * x) / 2

    def normalize(self):
        x, y, z = self.x, self.y, self.z
        norm = (x * x + y * y + z * z) ** 0.5
        self.x /= norm
        self.y /= norm
        self.z /= norm

    def maximize(self, other):
        self.x = self.x if self.x > other.x else other.x
        self.y = self.y if self.y > other.y else other.y
        self.z = self.z if self.z > other.z else other.z
        return self


def maximize(points):
    best = points[0]
    for p in points[1:]:
        best.maximize(p)
    return best


def benchmark(n):
    points = [None] * n
    for i in range(n):
        points[i] = Point(i)
    for p in points:
        p.normalize()
    return maximize(points)


for rep in range(48):
    p = benchmark(4000)
print("%.3f %.3f %.3f" % (p.x, p.y, p.z))
print("%.4f %.4f" % (sin(1.0), cos(2.0)))
