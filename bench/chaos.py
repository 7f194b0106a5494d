# Chaos game: a fractal drawn by applying randomly chosen affine maps to a
# point, plus Bezier curves traced through vector objects, all plotted into
# a coarse grid. The checksum counts occupied cells (the maps contract, so
# single and double precision land in the same cells).


class GVec:
    def __init__(self, x=0.0, y=0.0, z=0.0):
        self.x = x
        self.y = y
        self.z = z

    def __add__(self, o):
        return GVec(self.x + o.x, self.y + o.y, self.z + o.z)

    def __sub__(self, o):
        return GVec(self.x - o.x, self.y - o.y, self.z - o.z)

    def __mul__(self, k):
        return GVec(self.x * k, self.y * k, self.z * k)

    def mag(self):
        return (self.x * self.x + self.y * self.y + self.z * self.z) ** 0.5

    def blend(self, o, t):
        return GVec(self.x + (o.x - self.x) * t, self.y + (o.y - self.y) * t,
                    self.z + (o.z - self.z) * t)


class Affine:
    def __init__(self, a, b, c, d, e, f, weight):
        self.a, self.b, self.c, self.d, self.e, self.f = a, b, c, d, e, f
        self.weight = weight

    def apply(self, p):
        return GVec(self.a * p.x + self.b * p.y + self.e, self.c * p.x + self.d * p.y + self.f, p.z)


class Bezier:
    def __init__(self, points):
        self.points = points

    def at(self, t):
        pts = self.points
        while len(pts) > 1:
            pts = [pts[i].blend(pts[i + 1], t) for i in range(len(pts) - 1)]
        return pts[0]

    def length(self, steps):
        total = 0.0
        prev = self.at(0.0)
        for i in range(1, steps + 1):
            cur = self.at(i / steps)
            total += (cur - prev).mag()
            prev = cur
        return total


class Rng:
    def __init__(self, seed):
        self.state = seed

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


class Grid:
    def __init__(self, size, lo_x, hi_x, lo_y, hi_y):
        self.size = size
        self.lo_x, self.lo_y = lo_x, lo_y
        self.sx = size / (hi_x - lo_x)
        self.sy = size / (hi_y - lo_y)
        self.cells = bytearray(size * size)

    def plot(self, p):
        i = int((p.x - self.lo_x) * self.sx)
        j = int((p.y - self.lo_y) * self.sy)
        if 0 <= i < self.size and 0 <= j < self.size:
            self.cells[j * self.size + i] = 1

    def occupied(self):
        return sum(self.cells)


def chaos_game(maps, steps, rng, grid):
    total = 0
    for m in maps:
        total += m.weight
    p = GVec(0.0, 0.0, 0.0)
    for n in range(steps):
        r = rng.next(total)
        for m in maps:
            r -= m.weight
            if r < 0:
                break
        p = m.apply(p)
        if n > 20:
            grid.plot(p)
    return p


FERN = [Affine(0.0, 0.0, 0.0, 0.16, 0.0, 0.0, 1),
        Affine(0.85, 0.04, -0.04, 0.85, 0.0, 1.6, 85),
        Affine(0.2, -0.26, 0.23, 0.22, 0.0, 1.6, 7),
        Affine(-0.15, 0.28, 0.26, 0.24, 0.0, 0.44, 7)]
TRIANGLE = [Affine(0.5, 0.0, 0.0, 0.5, 0.0, 0.0, 1),
            Affine(0.5, 0.0, 0.0, 0.5, 0.5, 0.0, 1),
            Affine(0.5, 0.0, 0.0, 0.5, 0.25, 0.5, 1)]

rng = Rng(1234)
fern = Grid(60, -3.0, 3.0, 0.0, 10.5)
chaos_game(FERN, 150000, rng, fern)
tri = Grid(60, -0.05, 1.05, -0.05, 1.05)
chaos_game(TRIANGLE, 60000, rng, tri)

curves = Grid(60, -1.0, 11.0, -1.0, 11.0)
lengths = []
for k in range(20):
    pts = [GVec(rng.next(1000) / 100.0, rng.next(1000) / 100.0, 0.0) for _ in range(5)]
    curve = Bezier(pts)
    for i in range(400):
        curves.plot(curve.at(i / 400))
    lengths.append(int(curve.length(100)))
print(fern.occupied(), tri.occupied(), curves.occupied())
print(lengths)
