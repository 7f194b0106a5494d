# memoryview where this system has its own rules: only cast and hex, step-1
# slices, fixed-size stores, and views that outlive a resized exporter.
import array

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

def show_type(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__)

m = memoryview(bytearray(b"abcdef"))
print(m, m[1:3], type(m[0]).__name__)
for name in ("tobytes", "release", "tolist", "nbytes", "readonly", "itemsize", "format", "obj"):
    show(lambda: getattr(m, name))
print(m.hex(), m[2:4].hex(), m.cast("H").hex())
show(lambda: memoryview())
show(lambda: memoryview(5))
show(lambda: memoryview([1, 2]))
show(lambda: bytes(memoryview("text")))
show(lambda: memoryview(b"ab", b"cd"))
show(lambda: m[::2])
show(lambda: m[::-1])
show(lambda: m[6])
show(lambda: m["1"])
show(lambda: hash(m))
show_type(lambda: m + b"x")
show(lambda: b"".join([b"a", memoryview(b"b")]))
show(lambda: m.cast("x"))
show(lambda: m.cast("e"))
show(lambda: memoryview(bytearray(5))[1:].cast("I"))
show(lambda: memoryview(bytearray(8))[2:].cast("H")[0])
show(lambda: memoryview(bytearray(6)).cast("i"))
print(m == b"abcdef", m == bytearray(b"abcdef"), m == memoryview(b"abcdef"), m != b"abc", m == "abcdef")
print(b"bc" in m, 1 in memoryview(b"x") if False else "-", None in m, len(m), bool(memoryview(b"")))
show(lambda: 98 in m)

# Stores: items and same-length slices only; read-only views refuse them.
def op(f, src=b"abcdef"):
    def run():
        ba = bytearray(src)
        f(memoryview(ba))
        return ba
    return run
def store_longer(v):
    v[0:2] = b"xyz"
def store_shorter(v):
    v[0:2] = b"x"
def store_same(v):
    v[4:] = b"XY"
def store_list(v):
    v[0:1] = [1]
def store_wide(v):
    v[0:2] = array.array("h", [1])
def store_item_big(v):
    v[0] = 256
def del_item(v):
    del v[0]
show(op(store_longer))
show(op(store_shorter))
show(op(store_same))
show(op(store_list))
show(op(store_wide))
show(op(store_item_big))
show(op(del_item))
def ro_store():
    v = memoryview(b"abc")
    v[0] = 1
def ro_slice_store():
    v = memoryview(b"abc")[1:]
    v[0:1] = b"z"
show(ro_store)
show(ro_slice_store)
def inplace():
    v = memoryview(bytearray(b"ab"))
    v += b"c"
    return v
show_type(inplace)

# A view keeps its length; it reads the exporter's storage as it is now.
ba = bytearray(b"abcdef")
view = memoryview(ba)
part = view[1:4]
ba.extend(b"0123456789" * 8)
print(len(view), bytes(view), bytes(part), len(ba))
view[0] = 65
part[0] = 66
print(ba[:6])
ba[0:2] = b"xyz"
print(bytes(view), bytes(part))
ba[:] = b""
show(lambda: view[0])
show(lambda: bytes(part))
show(lambda: len(view))
def store_after_shrink():
    view[0] = 1
show(store_after_shrink)
ba.extend(b"restored")
print(bytes(view), bytes(part), view[5])
arr = array.array("i", [1, 2, 3])
av = memoryview(arr)
arr.extend(range(4, 40))
av[2] = 30
print(list(av), arr[:4], len(av))
arr *= 0
show(lambda: av[0])
# An exporter may be resized while a view of it exists, even by assigning
# that view into a slice of it.
for a, b in [(0, 0), (1, 2), (0, 3), (2, None), (None, None), (-1, None), (3, 1)]:
    ba = bytearray(b"wxyz")
    ba[a:b] = memoryview(ba)[1:3]
    print(a, b, ba)
