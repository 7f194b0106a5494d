# array.array and bytearray where this system has its own rules and texts.
import array

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

A = array.array
# Element sizes: l and L are 32-bit; no itemsize or typecode attributes.
print([len(bytes(A(c, [0]))) for c in "bBhHiIlLqQfd"])
show(lambda: A("l", [2 ** 31 - 1, -2 ** 31 + 1]))
show(lambda: A("L", [2 ** 32 - 1]))
show(lambda: A("i", [1]).itemsize)
show(lambda: A("i", [1]).typecode)
show(lambda: A("ii", [1, 2]))
show(lambda: A("x"))
show(lambda: A("e", [1]))
show(lambda: A())
# Range errors: small values, then big integers that do not fit.
show(lambda: A("B", [256]))
show(lambda: A("b", [-129]))
show(lambda: A("H", [-1]))
show(lambda: A("Q", [-1]))
show(lambda: A("I", [2 ** 32]))
show(lambda: A("i", [2 ** 31]))
show(lambda: A("q", [2 ** 63]))
show(lambda: A("Q", [-2 ** 40]))
show(lambda: A("l", [2 ** 31]))
show(lambda: A("I", [0xFFFFFFFF])[0])
show(lambda: A("i", ["1"]))
show(lambda: A("f", ["1"]))
# d elements are read back as single-precision floats.
print(int(A("d", [16777217])[0]), A("f", [0.1])[0], A("d", [0.25, 1e-3]))
# Slices: step 1 only, no deletion, stores from binary objects of the same size.
def op(f, code="h"):
    def run():
        a = A(code, [1, 2, 3, 4])
        f(a)
        return a
    return run
def del_item(a):
    del a[0]
def del_slice(a):
    del a[0:2]
def store_list(a):
    a[0:2] = [5, 6]
def store_wide(a):
    a[0:2] = A("i", [5])
def store_bytes(a):
    a[0:2] = b"\x05\x00"
def store_step(a):
    a[::2] = A("h", [5, 6])
def store_bytes_narrow(a):
    a[1:3] = b"\x7f\x80\x81"
show(lambda: A("h", [1, 2, 3])[::2])
show(lambda: A("h", [1, 2, 3])[::-1])
show(op(del_item))
show(op(del_slice))
show(op(store_list))
show(op(store_wide))
show(op(store_bytes))
show(op(store_step))
show(op(store_bytes_narrow, "b"))
show(op(store_wide, "H"))
# extend and + take the raw bytes of any binary object as whole elements.
w = A("H")
w.extend(b"\x01\x02\x03\x04")
print(w)
w.extend(b"\x05\x06\x07")
print(w)
w.extend(bytearray(b"\xff\xff"))
w.extend(A("b", [1, 0]))
print(w, A("H", [1]) + b"\x02\x00", A("b", [1]) + A("h", [-1]))
show(lambda: A("h") + [1])
# Comparisons: by bytes, only between matching integer codes; ordering unsigned only.
print(A("h", [1, -1]) == A("H", [1, 65535]), A("b", [1]) == A("B", [1]), A("i", [1]) == b"\x01\x00\x00\x00")
print(A("B", [1, 2]) < A("B", [1, 3]), A("B", [1]) <= b"\x01", A("i", [1]) == [1], A("i", [1]) < [1])
show(lambda: A("f", [1.0]) == A("f", [1.0]))
show(lambda: A("b", [1]) < A("b", [2]))
show(lambda: A("i", [1]) < b"\x01")
show(lambda: A("h", [1]) == A("i", [1]))
show(lambda: bytearray(b"\x01\x00\x00\x00") == A("i", [1]))
# Membership: a number raises, a binary needle is never found in an array.
show(lambda: 1 in A("B", [1]))
show(lambda: 1.0 in A("f", [1.0]))
show(lambda: None in A("B", [1]))
show(lambda: b"\x01" in A("B", [1]))
show(lambda: hash(A("b")))
print(A("h"), A("f", [0.5, -2.0]), A("B", b"\x00\xff"))

# bytearray: construction rules, range errors, membership, printing.
show(lambda: bytearray("abc"))
show(lambda: bytearray("abc", "no-such-encoding"))
show(lambda: bytearray(3, 1))
show(lambda: bytearray(b"ab", "utf-8", "strict", 4))
show(lambda: bytearray(b"").append(256))
show(lambda: bytearray(b"").append(-1))
show(lambda: bytearray([300]))
def store_big(ba):
    ba[0] = 256
def grow_self(ba):
    ba[1:2] = ba
def ba_op(f):
    def run():
        ba = bytearray(b"abc")
        f(ba)
        return ba
    return run
show(ba_op(store_big))
show(ba_op(grow_self))
show(lambda: 99 in bytearray(b"abc"))
show(lambda: 1.5 in bytearray(b"abc"))
show(lambda: None in bytearray(b"abc"))
show(lambda: "b" in bytearray(b"abc"))
show(lambda: hash(bytearray(b"a")))
print(bytearray(b"it's"), bytearray(b"both ' and \""), bytearray(b"\\\t\x7f\x80"))

# Repetition counts: negative counts empty, huge ones fail cleanly.
def imul(obj, n):
    def run():
        x = obj
        x *= n
        return x
    return run
show(imul(bytearray(b"ab"), -3))
show(imul(A("h", [1, 2]), 3))
show(imul(A("h", [1, 2]), 0))
show(lambda: bytearray(b"ab") * 2 ** 40)
show(imul(bytearray(b"ab"), 2 ** 40))
for f in (imul(A("q", [1]), 2 ** 29), lambda: A("i", [1]) * 300000, lambda: bytearray(b"abc") * (2 ** 30 - 1)):
    try:
        f()
    except MemoryError:
        print("MemoryError")
