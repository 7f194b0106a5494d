# Ray tracer: spheres over a checkered floor, two point lights, diffuse and
# specular shading, shadows and reflections, rendered into a small image.
# The checksum is the mean brightness per channel (coarse enough that the
# rounding of single and double precision agree) and the count of pixels
# that hit something.
EPSILON = 0.001


class Vec:
    def __init__(self, x, y, z):
        self.x = x
        self.y = y
        self.z = z

    def __add__(self, o):
        return Vec(self.x + o.x, self.y + o.y, self.z + o.z)

    def __sub__(self, o):
        return Vec(self.x - o.x, self.y - o.y, self.z - o.z)

    def __mul__(self, k):
        return Vec(self.x * k, self.y * k, self.z * k)

    def __neg__(self):
        return Vec(-self.x, -self.y, -self.z)

    def dot(self, o):
        return self.x * o.x + self.y * o.y + self.z * o.z

    def length(self):
        return self.dot(self) ** 0.5

    def normalized(self):
        return self * (1.0 / self.length())

    def reflect(self, normal):
        return self - normal * (2 * self.dot(normal))


class Ray:
    def __init__(self, origin, direction):
        self.origin = origin
        self.direction = direction.normalized()

    def at(self, t):
        return self.origin + self.direction * t


class Material:
    def __init__(self, color, diffuse=0.7, specular=0.3, reflect=0.0, checker=None):
        self.color = color
        self.diffuse = diffuse
        self.specular = specular
        self.reflect = reflect
        self.checker = checker

    def color_at(self, point):
        if self.checker is None:
            return self.color
        if (int(point.x + 1000.0) + int(point.z + 1000.0)) % 2 == 0:
            return self.color
        return self.checker


class Sphere:
    def __init__(self, centre, radius, material):
        self.centre = centre
        self.radius = radius
        self.material = material

    def intersect(self, ray):
        oc = ray.origin - self.centre
        b = oc.dot(ray.direction)
        c = oc.dot(oc) - self.radius * self.radius
        disc = b * b - c
        if disc < 0:
            return None
        root = disc ** 0.5
        t = -b - root
        if t > EPSILON:
            return t
        t = -b + root
        if t > EPSILON:
            return t
        return None

    def normal_at(self, point):
        return (point - self.centre).normalized()


class Plane:
    def __init__(self, point, normal, material):
        self.point = point
        self.normal = normal.normalized()
        self.material = material

    def intersect(self, ray):
        denom = ray.direction.dot(self.normal)
        if -EPSILON < denom < EPSILON:
            return None
        t = (self.point - ray.origin).dot(self.normal) / denom
        return t if t > EPSILON else None

    def normal_at(self, point):
        return self.normal


class Scene:
    def __init__(self):
        self.objects = []
        self.lights = []
        self.background = Vec(0.1, 0.1, 0.2)
        self.hits = 0

    def nearest(self, ray):
        best = None
        best_t = 1e30
        for obj in self.objects:
            t = obj.intersect(ray)
            if t is not None and t < best_t:
                best, best_t = obj, t
        return best, best_t

    def shadowed(self, point, light):
        to_light = light - point
        dist = to_light.length()
        ray = Ray(point, to_light)
        for obj in self.objects:
            t = obj.intersect(ray)
            if t is not None and t < dist:
                return True
        return False

    def trace(self, ray, depth):
        obj, t = self.nearest(ray)
        if obj is None:
            return self.background
        point = ray.at(t)
        normal = obj.normal_at(point)
        mat = obj.material
        base = mat.color_at(point)
        r = g = b = 0.1
        for light in self.lights:
            if self.shadowed(point, light):
                continue
            to_light = (light - point).normalized()
            lam = normal.dot(to_light)
            if lam > 0:
                k = lam * mat.diffuse
                r += base.x * k
                g += base.y * k
                b += base.z * k
                half = (to_light - ray.direction).normalized()
                spec = normal.dot(half)
                if spec > 0:
                    spec = spec ** 16 * mat.specular
                    r += spec
                    g += spec
                    b += spec
        colour = Vec(r, g, b)
        if mat.reflect > 0 and depth < 3:
            bounce = Ray(point, ray.direction.reflect(normal))
            colour = colour * (1 - mat.reflect) + self.trace(bounce, depth + 1) * mat.reflect
        return colour


def build_scene():
    s = Scene()
    s.objects.append(Plane(Vec(0, -1, 0), Vec(0, 1, 0),
                           Material(Vec(0.9, 0.9, 0.9), reflect=0.2, checker=Vec(0.2, 0.2, 0.2))))
    s.objects.append(Sphere(Vec(0, 0.2, 5), 1.2, Material(Vec(0.9, 0.2, 0.2), reflect=0.3)))
    s.objects.append(Sphere(Vec(-2.2, -0.2, 6.5), 0.8, Material(Vec(0.2, 0.9, 0.3), reflect=0.1)))
    s.objects.append(Sphere(Vec(2.0, -0.4, 4.0), 0.6, Material(Vec(0.2, 0.3, 0.9), specular=0.6)))
    s.objects.append(Sphere(Vec(0.9, 1.6, 7.5), 0.9, Material(Vec(0.9, 0.8, 0.2), reflect=0.5)))
    s.lights.append(Vec(-4, 6, -2))
    s.lights.append(Vec(5, 4, 1))
    return s


def render(scene, width, height):
    eye = Vec(0, 0.5, -3)
    totals = [0, 0, 0]
    hits = 0
    for j in range(height):
        y = 1.0 - 2.0 * (j + 0.5) / height
        for i in range(width):
            x = 2.0 * (i + 0.5) / width - 1.0
            ray = Ray(eye, Vec(x, y, 1.5))
            if scene.nearest(ray)[0] is not None:
                hits += 1
            c = scene.trace(ray, 0)
            for k, v in enumerate((c.x, c.y, c.z)):
                q = int(v * 255)
                totals[k] += 255 if q > 255 else q
    return [t / (width * height) for t in totals], hits


means, hits = render(build_scene(), 110, 110)
print(" ".join("%.0f" % m for m in means), hits)
