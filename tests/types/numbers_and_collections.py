# Floats, complex numbers, deque, OrderedDict, namedtuple and arrays together.
from collections import deque, OrderedDict, namedtuple
import array

print(bool(), bool(0), bool([1]), bool(""))
print(0.5 + 0.25, 7 // 2.0, 7 % 2.5, divmod(7.5, 2), 2 ** -1, float("1.5"), int(2.75), round(2.5))
print(hash(2 ** 40) == hash(float(2 ** 40)), {2.0: "two"}[2], 1e16, 1e15, float("inf"), -float("inf"))
print(complex(1, 2) * 1j, (1 + 2j).real, abs(3 + 4j), 1j * 1j == -1)
d = deque([1, 2, 3], 5)
d.append(4)
d.appendleft(0)
print(d.popleft(), d.pop(), len(d), list(d))
od = OrderedDict()
od["b"] = 1
od["a"] = 2
print(list(od.keys()), list(od.items()))
Point = namedtuple("Point", "x y")
p = Point(1, y=2)
print(p, p.x + p.y, p[0], tuple(p))
a = array.array("h", [1, -2, 3])
a.append(400)
a.extend([5, 6])
print(a, a[1], len(a), sum(a), a[1:3], bytes(array.array("B", [65, 66])))
ba = bytearray(b"abc")
ba[0] = 120
ba.extend(b"de")
mv = memoryview(ba)
print(ba, mv[1], bytes(mv[1:3]), len(mv))
