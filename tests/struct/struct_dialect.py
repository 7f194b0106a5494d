# What struct does differently from CPython's: the errors are ValueError,
# OverflowError and RuntimeError with the module's own messages; '=' knows
# no sizes; 'l' is 4 bytes natively; a zero count aligns nothing; 'd' reads
# back in single precision. Formats and offsets that would overflow a
# 32-bit size are refused before anything is read or allocated.
import struct


def attempt(name, *args):
    try:
        print(name, args, "->", getattr(struct, name)(*args))
    except Exception as e:
        print(name, args, type(e).__name__, e)


print(struct.calcsize("@l"), struct.calcsize("@L"), struct.calcsize("@q"), struct.calcsize("b0i"),
      struct.calcsize("@bd"), struct.calcsize("=5s"), struct.calcsize("=x"))
print(struct.unpack("<d", struct.pack("<d", 0.1)), struct.pack("<d", 0.1).hex())

for fn, args in [
    # value counts, checked before anything is read or written
    ("pack", ("<hh", 1)), ("pack", ("<h", 1, 2)), ("pack", ("3s2b", b"x", 1)),
    ("pack_into", ("<hh", bytearray(4), 0, 1)), ("pack", ("",  1)),
    # unknown codes and layouts
    ("pack", ("=h", 1)), ("calcsize", ("=i",)), ("calcsize", ("?",)), ("calcsize", ("c",)),
    ("calcsize", ("h i",)), ("calcsize", ("3",)), ("calcsize", ("<3",)), ("calcsize", ("p",)),
    # sizes beyond 32 bits
    ("pack", ("4294967295x1x",)), ("unpack", ("4294967295xB", b"")), ("calcsize", ("4294967296x",)),
    ("calcsize", ("99999999999999999999b",)), ("calcsize", ("1073741824i",)), ("calcsize", ("2147483647H",)),
    ("calcsize", ("4294967295s4294967295s",)), ("calcsize", ("536870912q",)),
    # buffer lengths and offsets
    ("unpack", ("<h", b"\x01\x02\x03")), ("unpack", ("<h", b"\x01")), ("unpack_from", ("<h", b"\x01")),
    ("unpack_from", ("<h", b"\x01\x02", 1)), ("unpack_from", ("<h", b"\x01\x02", 3)),
    ("unpack_from", ("<h", b"\x01\x02", 2**30)), ("unpack_from", ("<h", b"\x01\x02", -3)),
    ("unpack_from", ("<b", b"\x01\x02", 2)), ("unpack_from", ("", b"\x01\x02", 2)),
    ("pack_into", ("<h", bytearray(2), 1, 5)), ("pack_into", ("<h", bytearray(2), 3, 5)),
    ("pack_into", ("<h", bytearray(2), 2**30, 5)), ("pack_into", ("<h", bytearray(2), -3, 5)),
    ("pack_into", ("<h", bytearray(2), 2**31 - 1, 5)), ("pack_into", ("<h", b"\x00\x00", 0, 5)),
    ("pack_into", ("", bytearray(2), 2)),
    # values that do not fit
    ("pack", ("<b", 128)), ("pack", ("<B", -1)), ("pack", ("<H", 65536)), ("pack", ("<I", -1)),
    ("pack", ("<i", 2**31)), ("pack", ("<Q", 2**64)), ("pack", ("<q", -2**63 - 1)),
    ("pack", ("<h", 1.5)), ("pack", ("<f", "x")), ("pack", ("<s", 5)),
]:
    attempt(fn, *args)


class Grows:
    # An int whose conversion resizes the buffer being packed into.
    def __init__(self, buf):
        self.buf = buf

    def __int__(self):
        self.buf.extend(bytes(1000))
        return 7

    __index__ = __int__


buf = bytearray(4)
struct.pack_into("<hh", buf, 0, Grows(buf), 9)
print(len(buf), buf[:4])


class Shrinks:
    def __init__(self, buf):
        self.buf = buf

    def __int__(self):
        self.buf[:] = b""
        return 7

    __index__ = __int__


buf = bytearray(4)
try:
    struct.pack_into("<hh", buf, 0, Shrinks(buf), 9)
except RuntimeError as e:
    print("RuntimeError", e, len(buf))
