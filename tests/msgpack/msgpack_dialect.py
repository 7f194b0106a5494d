# msgpack's own rules: ExtType and its code range, default and ext_hook,
# floats in single precision, one value per unpack call, the errors, hostile
# lengths and nesting, and containers changed while they are packed.
import io
import msgpack


def pack(v, **kw):
    s = io.BytesIO()
    msgpack.pack(v, s, **kw)
    return s.getvalue()


def unpack(b, **kw):
    return msgpack.unpack(io.BytesIO(b), **kw)


def attempt(fn, *args, **kw):
    try:
        print("->", fn(*args, **kw))
    except Exception as e:
        print(type(e).__name__, e)


# ---- ExtType ----
e = msgpack.ExtType(5, b"abc")
print(e, e.code, e.data, e == msgpack.ExtType(5, b"abc"), e == msgpack.ExtType(6, b"abc"), e == (5, b"abc"))
e.code = 127
e.data = b"xy"
print(e, pack(e).hex())
for code in [-1, 128, 1000]:
    attempt(msgpack.ExtType, code, b"")
attempt(msgpack.ExtType, 5)
for code in [128, -1]:
    try:
        e.code = code
    except AttributeError as x:
        print("AttributeError", x, e.code)
attempt(delattr, e, "code")
attempt(pack, msgpack.ExtType(1, 5))
# An ext read from a stream may carry a negative code, and packs back as it came.
t = unpack(b"\xd6\xff\x00\x00\x00\x01")
print(t, t.code, pack(t).hex())
try:
    t.code = -1
except AttributeError as x:
    print("AttributeError", x)
print(unpack(b"\xc7\x00\x80"), unpack(b"\xd4\x01\x02", ext_hook=lambda c, d: c * 100 + d[0]))

# ---- default and ext_hook ----
class Point:
    def __init__(self, x, y):
        self.x, self.y = x, y

    def as_list(self, p):
        return [p.x, p.y]


def outer():
    scale = 10
    return lambda p: [p.x * scale, p.y * scale]


p = Point(1, 2)
print(unpack(pack(p, default=lambda o: [o.x, o.y])), unpack(pack(p, default=p.as_list)),
      unpack(pack(p, default=outer())), unpack(pack({1, 2}, default=sorted)))
attempt(pack, p)
attempt(pack, p, default=Point)
attempt(pack, p, default=5)
attempt(pack, [1, p], default=lambda o: o)
# The result of default is packed without default.
attempt(pack, p, default=lambda o: [o])
attempt(pack, 2**64)
attempt(pack, -2**63 - 1)
print(unpack(pack(2**64, default=lambda n: str(n))), unpack(pack(-2**63 - 1, default=lambda n: -1)))
attempt(pack, 1 + 2j)
attempt(unpack, b"\xd4\x01\x02", ext_hook=5)
attempt(unpack, b"\xd4\x01\x02", ext_hook=msgpack.ExtType)

# ---- Values and forms ----
print(pack(0.1).hex(), unpack(b"\xcb\x3f\xb9\x99\x99\x99\x99\x99\x9a"), unpack(b"\xcb\x7f\xef\xff\xff\xff\xff\xff\xff"))
print(pack(True).hex(), pack(2**63).hex(), pack(-2**63).hex(), pack(2**31).hex(), pack(-2**31 - 1).hex())
print(pack(bytearray(b"ab")).hex(), pack(memoryview(b"abc")).hex(), pack((1, [2])).hex(), pack("\xe9" * 16).hex())
print(unpack(b"\x92\x91\x01\x90", use_list=False), unpack(b"\x81\xa1k\x92\x01\x02", use_list=False))
s = io.BytesIO(pack(1) + pack("two") + pack([3]))
print(msgpack.unpack(s), msgpack.unpack(s), msgpack.unpack(s), s.read())
attempt(msgpack.unpack, s)

# ---- Malformed and hostile input ----
for data in [b"\xc1", b"\xd9\x05ab", b"", b"\x92\x01", b"\xcd\x01", b"\xa3ab",
             b"\xdb\xff\xff\xff\xff", b"\xdb\xff\xff\xff\xffabc", b"\xc6\xff\xff\xff\xff", b"\xc9\xff\xff\xff\xff\x01",
             b"\xdd\x40\x00\x00\x00", b"\xdd\x3f\xff\xff\xff", b"\xdf\x20\x00\x00\x00", b"\xdf\x1f\xff\xff\xff",
             b"\xa2\xff\xfe", b"\xd9\x02\xc3\x28", b"\x81\x91\x01\x02", b"\x81\x80\x01"]:
    print(data[:8], end=" ")
    attempt(unpack, data)
attempt(unpack, b"\x91" * 100000 + b"\xc0")
deep = []
deep.append(deep)
attempt(pack, deep)
loop = {}
loop["self"] = loop
attempt(pack, loop)
attempt(msgpack.pack, 1, 5)
attempt(msgpack.unpack, b"\x01")

# ---- Containers changed while they are packed ----
items = [Point(0, 0), 1, 2]
attempt(pack, items, default=lambda o: items.clear() or 0)
items = [Point(0, 0), 1, 2]
print(unpack(pack(items, default=lambda o: items.extend(range(100)) or 0)), len(items))
d = {"a": Point(0, 0)}
print(unpack(pack(d, default=lambda o: d.clear() or 9)))
