# Counts that size a new object (bytes(n), bytearray(n), sequence * n) are
# machine integers whether they arrive as small or big ints: beyond the
# 32-bit word they overflow, a representable count too large for the heap
# is a MemoryError, a negative one is ValueError for bytes/bytearray and an
# empty result for repetition. bool counts as 0 or 1.
from array import array


def show(label, f):
    try:
        r = f()
        print(label, type(r).__name__, len(r))
    except MemoryError:
        print(label, "MemoryError")
    except Exception as e:
        print(label, type(e).__name__, e)


def inplace(seq, n):
    seq *= n
    return seq


for n in (-2**32, -2**31 - 1, -2**31, -2**30 - 1, -1, False, True, 3, 2**30 - 1, 2**30, 2**31 - 1, 2**31, 2**64):
    print("--", n)
    show("bytes", lambda: bytes(n))
    show("bytearray", lambda: bytearray(n))
    show("bytes*", lambda: b"ab" * n)
    show("*bytes", lambda: n * b"ab")
    show("str*", lambda: "ab" * n)
    show("list*", lambda: [0] * n)
    show("tuple*", lambda: (0,) * n)
    show("bytearray*", lambda: bytearray(b"ab") * n)
    show("bytearray*=", lambda: inplace(bytearray(b"ab"), n))
    show("list*=", lambda: inplace([1], n))
    show("array*", lambda: array("h", [1]) * n)
