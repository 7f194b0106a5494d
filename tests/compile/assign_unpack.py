# chained assignment, swaps, tuple and list targets, starred targets
a = b = c = [1]
print(a is b is c)
x, y = 1, 2
x, y = y, x
print(x, y)
(p, q), r = (1, 2), 3
print(p, q, r)
[s, t] = "st"
print(s, t)
[] = []
[u] = [9]
print(u)
first, *middle, last = range(6)
print(first, middle, last)
*init, tail = [1, 2, 3]
print(init, tail)
head, *rest = "h"
print(head, rest)
m, (n, *o) = 1, (2, 3, 4)
print(m, n, o)
for i, (j, k) in enumerate([(1, 2), (3, 4)]) if False else [(0, (1, 2)), (1, (3, 4))]:
    print(i, j, k)
try:
    a1, b1 = [1, 2, 3]
except ValueError:
    print("too many values")
try:
    a1, b1, c1 = [1, 2]
except ValueError:
    print("not enough values")
try:
    a1, *b1, c1 = [1]
except ValueError:
    print("not enough for star")
# a constant right-hand side is one tuple constant
e, f = 1, 2
print(e + f)
t = 1, 2, 3
print(t)
# attribute and item targets, augmented assignment
class Box:
    pass
bx = Box()
bx.v = 1
bx.v += 5
lst = [0, 1, 2]
lst[1] = 10
lst[2] += 5
lst[-1] *= 2
dct = {}
dct["k"] = 1
dct["k"] -= 3
print(bx.v, lst, dct)
calls = []
def idx():
    calls.append("idx")
    return 0
def obj():
    calls.append("obj")
    return lst
obj()[idx()] += 100
print(lst, calls)
n = 7
n //= 2; n **= 3; n %= 5; n <<= 4; n >>= 1; n |= 1; n &= 0xff; n ^= 3
print(n)
st = "ab"
st *= 3
print(st)
lst[0:2] = [7, 8, 9]
print(lst)
# slices in loads
seq = list(range(10))
print(seq[2:5], seq[:3], seq[7:], seq[::3], seq[1:8:2], seq[::-1], seq[-3:], seq[:], seq[5:1:-1], seq[2:5:])
# deletion
del lst[0]
print(lst)
del dct["k"]
print(dct)
del bx.v
print(hasattr(bx, "v"))
z1 = z2 = 3
del z1, z2
try:
    print(z1)
except NameError:
    print("z1 deleted")
w1, w2 = 1, 2
del (w1, w2)
try:
    w2
except NameError:
    print("w2 deleted")
def local_del():
    loc = 1
    del loc
    try:
        return loc
    except NameError:
        return "unbound"
print(local_del())
# annotated assignments
ann: int = 5
ann2: list
print(ann)
def annotated():
    v: int
    v = 3
    return v
print(annotated())
# subscripts with tuples
grid = {}
grid[1, 2] = "x"
print(grid[(1, 2)], grid[1, 2])
# dict displays evaluate values; duplicate keys keep the last
print({1: "a", 1: "b"}, {"k": v for v in range(3)})
print({1, 2, 2, 3} == {1, 2, 3}, {(1, 2)}, [], (), {})
print([*()] if False else [1])
