# array.array with every element type: construction, append, extend,
# indexing, slicing, iteration, byte round trips and range limits.
import array

LIMITS = [
    ("b", -128, 127), ("B", 0, 255), ("h", -32768, 32767), ("H", 0, 65535),
    ("i", -2 ** 31, 2 ** 31 - 1), ("I", 0, 2 ** 32 - 1),
    ("q", -2 ** 63, 2 ** 63 - 1), ("Q", 0, 2 ** 64 - 1),
]
for code, lo, hi in LIMITS:
    a = array.array(code, [lo, 0, 1, hi])
    raw = bytes(a)
    back = array.array(code, raw)
    print(code, a, len(raw), back == a, list(back), a[0] == lo, a[-1] == hi)
    # Each bound plus or minus one is refused; the array is left as it was.
    for bad in (lo - 1, hi + 1):
        try:
            a.append(bad)
        except OverflowError:
            print("  OverflowError append", bad)
        try:
            a[1] = bad
        except OverflowError:
            print("  OverflowError store", bad)
    print("  unchanged", list(a))

# Float element types: values that both sizes hold exactly.
for code in "fd":
    a = array.array(code, [0.5, -1.25, 3, 1e10, -0.0])
    a.append(2 ** 20)
    a.extend([7.75])
    a[0] = 100
    print(code, a, len(bytes(a)), [type(x).__name__ for x in a[:2]], list(array.array(code, bytes(a))) == list(a))
    try:
        a.append("1.0")
    except TypeError:
        print("  TypeError str into", code)

# Growing by append and extend; extending from another array, bytes or a generator.
a = array.array("h")
for i in range(20):
    a.append(i * i - 100)
print(len(a), a[:5], a[-3:], sum(a), min(a), max(a))
a.extend(array.array("h", [1, 2]))
a.extend(x * 3 for x in range(3))
a.extend([9, 8])
a.extend(a)
print(len(a), list(a[20:29]), list(a[-9:]))
w = array.array("H")
w.extend(iter(b"\x01\x02\x03\x04"))
print(w, bytes(w))
b = array.array("B", range(250, 256))
b += array.array("B", [1, 2])
print(b, b + array.array("B", [9]), b * 2 == b + b, len(b * 3))
z = array.array("i", [1, 2]) * 0
print(z, len(z), bool(z), bool(array.array("i", [0])))

# Slices copy (step 1) and can be assigned from arrays of the same type.
a = array.array("i", range(10))
print(a[2:5], a[-3:], a[:0], a[100:], a[-100:2], type(a[1:2]).__name__)
c = a[:]
c[0] = -1
print(a[0], c[0])
a[2:4] = array.array("i", [20, 30, 40, 50])
print(a, len(a))
a[0:6] = array.array("i")
print(a, len(a))
a[len(a):] = array.array("i", [7, 7])
a[:0] = array.array("i", [-7])
print(a)

# Iteration, membership by value, comparisons with arrays of the same type.
a = array.array("q", [5, -5, 2 ** 40])
print(list(a), [x * 2 for x in a], 2 ** 40 in list(a), sorted(a), list(reversed(a)))
print(array.array("b", [1, 2]) == array.array("b", [1, 2]), array.array("b", [1, 2]) != array.array("b", [1, 3]))
print(array.array("B", [1, 2]) < array.array("B", [1, 3]), array.array("B", [2]) > array.array("B", [1, 9]))
print(array.array("i", [1]) == [1], array.array("B", b"ab") == b"ab", array.array("i") == array.array("i"))

# Bytes round trips through bytearray and memoryview.
samples = array.array("h", [-1, 0, 1, 256, -32768])
blob = bytearray(samples)
print(blob, len(blob), array.array("h", blob) == samples, array.array("h", bytes(memoryview(samples))) == samples)
print(array.array("H", blob), array.array("b", blob[:4]), array.array("B", blob[-2:]))
try:
    array.array("h", b"\x00\x01\x02")
except ValueError:
    print("ValueError odd byte count")
for code in ("x", "z"):
    try:
        array.array(code)
        print("made", code)
    except ValueError:
        print("ValueError typecode", code)
