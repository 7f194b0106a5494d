# Slice assignment and deletion on lists and bytearrays: growing, shrinking,
# replacing in place, empty slices (insertion) and bounds past either end.
def ref_assign(seq, a, b, new):
    # Reference: normalise the step-1 bounds by hand, then rebuild.
    n = len(seq)
    def clamp(v, default):
        if v is None:
            return default
        if v < 0:
            v += n
        return min(max(v, 0), n)
    lo = clamp(a, 0)
    hi = max(clamp(b, n), lo)
    return seq[:lo] + new + seq[hi:]

bounds = [None, 0, 2, 5, -1, -3, 9, -9]
sources = [[], [100], [100, 101], [100, 101, 102, 103]]
bad = 0
total = 0
for a in bounds:
    for b in bounds:
        for src in sources:
            for kind in (list, tuple):
                lst = list(range(6))
                lst[a:b] = kind(src)
                total += 1
                if lst != ref_assign(list(range(6)), a, b, src):
                    bad += 1
                    print("list", a, b, src, lst)
                ba = bytearray(b"abcdef")
                ba[a:b] = bytes(src)
                want = ref_assign(bytearray(b"abcdef"), a, b, bytearray(src))
                if ba != want:
                    bad += 1
                    print("bytearray", a, b, src, ba)
print("cases", total, "mismatches", bad)

# Deletion of step-1 slices from lists.
bad = 0
for a in bounds:
    for b in bounds:
        lst = list(range(6))
        del lst[a:b]
        if lst != ref_assign(list(range(6)), a, b, []):
            bad += 1
            print("del", a, b, lst)
print("deletion mismatches", bad)

# Lists: grow and shrink many times, the rest of the list moves intact.
lst = list(range(10))
lst[2:4] = ["a", "b", "c", "d", "e"]
print(lst, len(lst))
lst[3:9] = []
print(lst, len(lst))
lst[:0] = (-2, -1)
lst[len(lst):] = [98, 99]
print(lst)
lst[:] = [0]
print(lst)
lst[5:] = [1, 2]
lst[-100:1] = [7]
print(lst)
lst[1:1] = lst
print(lst)
lst[:] = lst[::-1]
print(lst)
# The list into itself without growing (its items overlap the target),
# and into a part of itself after room was made by deleting.
lst[:] = lst
lst[1:3] = lst
print(lst)
del lst[4:]
lst[:2] = lst
print(lst)
del lst[:2]
del lst[-1:]
del lst[10:]
print(lst)
big = []
for i in range(50):
    big[len(big) // 2:len(big) // 2] = [i, -i]
print(len(big), big[:6], big[-6:], sum(big))
while len(big) > 3:
    del big[1:len(big) // 2 + 1]
print(big)

# Bytearrays: every accepted source, and the bytearray assigned into itself.
import array
ba = bytearray(b"0123456789")
ba[0:2] = b"AB"
ba[2:3] = bytearray(b"xyz")
ba[-1:] = memoryview(b"!?")
ba[5:5] = array.array("B", [65, 66])
print(ba, len(ba))
ba[3:] = ba[:3]
print(ba)
ba[1:2] = ba
print(ba)
ba[:] = b""
print(ba, len(ba), bool(ba))
ba[:] = b"hello"
ba[100:] = b" world"
print(ba, ba[-5:], ba.find(b"world"))
for i in range(20):
    ba[0:0] = b"<"
    ba[len(ba):] = b">"
print(ba.count(b"<"), ba.count(b">"), len(ba), ba[18:25])
while len(ba) > 4:
    ba[1:3] = b""
print(ba)

# A sequence assigned into a slice of itself.
for a, b in [(0, 0), (1, 2), (0, 3), (2, None), (None, None), (-1, None), (3, 1)]:
    lst = [1, 2, 3, 4]
    lst[a:b] = lst
    ba = bytearray(b"wxyz")
    ba[a:b] = ba
    print(a, b, lst, ba)
