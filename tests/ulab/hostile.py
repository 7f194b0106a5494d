# Hostile inputs to the array module end in clean exceptions: huge sizes,
# wrong shapes, indexes past every edge, buffers that change under a view.
import gc
import array
from ulab import numpy as np


def attempt(label, f):
    try:
        r = f()
        print(label, "ok", r if not isinstance(r, np.ndarray) else r.tolist())
    except Exception as e:
        print(label, type(e).__name__)


# sizes beyond the RAM, and sizes whose product wraps 32 bits
for label, f in [
    ("zeros 2^31", lambda: np.zeros(2**31, dtype=np.uint8)),
    ("zeros 65536^2", lambda: np.zeros((65536, 65536))),
    ("zeros wraps", lambda: np.zeros((65536, 65536, 65536, 65536), dtype=np.uint8)),
    ("zeros 2^32 float", lambda: np.zeros((1024, 1024, 1024))),
    ("ones 4M", lambda: np.ones(4 * 1024 * 1024, dtype=np.int16)),
    ("full big", lambda: np.full((4096, 4096), 1)),
    ("eye big", lambda: np.eye(100000)),
    ("arange big", lambda: np.arange(0, 1e9)),
    ("arange huge", lambda: np.arange(0, 1e30)),
    ("linspace big", lambda: np.linspace(0, 1, 10**9)),
    ("linspace negative", lambda: np.linspace(0, 1, -1)),
    ("zeros negative", lambda: np.zeros((2, -3))),
    ("reshape wraps", lambda: np.zeros(4).reshape((65536, 65536, 65536, 65536))),
    ("reshape -1 of 0", lambda: np.zeros(0).reshape((0, -1))),
    ("reshape two -1", lambda: np.zeros(4).reshape((-1, -1))),
    ("reshape -2", lambda: np.zeros(4).reshape((-2, -2))),
    ("concatenate none", lambda: np.concatenate(())),
    ("array ragged", lambda: np.array([[1, 2], [3]])),
    ("array of str", lambda: np.array(["a"])),
    ("array deep", lambda: np.array([[[[[1.0]]]]])),
    ("bad dtype", lambda: np.zeros(3, dtype=99)),
    ("frombuffer not a buffer", lambda: np.frombuffer(3)),
    ("frombuffer huge count", lambda: np.frombuffer(b"abcd", dtype=np.int16, count=2**30)),
    ("frombuffer huge offset", lambda: np.frombuffer(b"abcd", offset=2**30)),
    ("argsort long axis", lambda: np.argsort(np.zeros(70000, dtype=np.uint8)).size),
]:
    attempt(label, f)
gc.collect()

# indexing past every edge of every axis
a = np.arange(24, dtype=np.int16).reshape((2, 3, 4))
for axis in range(3):
    n = a.shape[axis]
    for i in (-n - 1, -n, n - 1, n):
        idx = [0, 0, 0]
        idx[axis] = i
        attempt("index axis %d at %d" % (axis, i), lambda: a[tuple(idx)])
attempt("too many indices", lambda: a[0, 0, 0, 0])
attempt("index list past end", lambda: a[[0, 2]])
attempt("index list float", lambda: a[[0.5]])
attempt("slice far out", lambda: a[5:100].shape)
attempt("step zero", lambda: a[::0])
attempt("step huge", lambda: a[::2**40].tolist())
attempt("step huge negative", lambda: a[1, ::-(2**31)].tolist())
def store(i):
    a[i] = 1


attempt("store past end", lambda: store((2, 0, 0)))
attempt("store past end of axis 2", lambda: store((0, 0, -5)))
attempt("axis past end", lambda: np.sum(a, axis=3))
attempt("axis negative past end", lambda: np.max(a, axis=-4))
attempt("0-d index", lambda: np.sum(a, axis=None))
attempt("bool of many", lambda: bool(a))
attempt("len of scalar result", lambda: len(np.array(1.0)))

# a view keeps its storage alive, and never moves
base = np.arange(100, dtype=np.uint8)
view = base[10:20:3]
del base
gc.collect()
junk = [bytearray(64) for _ in range(50)]
print("view after collect", view.tolist())

# the buffer protocol both ways
m = memoryview(np.array([1, 2, 3], dtype=np.int16))
print("memoryview", m.tolist() if hasattr(m, "tolist") else list(m), len(bytes(m)))
attempt("memoryview of a strided view", lambda: bytes(memoryview(np.arange(6, dtype=np.uint8)[::2])))
b = bytearray(b"\x01\x02\x03\x04")
f = np.frombuffer(b, dtype=np.uint16)
b.extend(bytes(1000))  # the bytearray moves; the array holds its own copy
b[0] = 99
print("frombuffer after growth", f.tolist())
print("from array.array", np.frombuffer(array.array("h", [-1, 300]), dtype=np.int16).tolist())
print("bytearray of array", list(bytearray(np.array([1, 255], dtype=np.uint8))))
x = np.zeros(4, dtype=np.uint8)
mv = memoryview(x)
mv[1] = 7
print("write through memoryview", x.tolist())
