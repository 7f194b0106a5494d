# struct against CPython's: every value code in every byte order at its
# range boundaries, packed, printed and unpacked back; sizes and alignment
# of mixed formats; the byte-string and pad items; offsets of pack_into and
# unpack_from.
import struct

INTS = [
    ("b", -128, 127), ("B", 0, 255), ("h", -32768, 32767), ("H", 0, 65535),
    ("i", -2**31, 2**31 - 1), ("I", 0, 2**32 - 1), ("l", -2**31, 2**31 - 1), ("L", 0, 2**32 - 1),
    ("q", -2**63, 2**63 - 1), ("Q", 0, 2**64 - 1),
]
# Floats that the board's floats hold exactly; the unpacked values are
# compared, not printed (the board prints them to single precision).
FLOATS = [
    ("e", [0.0, -0.0, 1.0, -2.5, 0.333251953125, 65504.0, 2.0**-14, 2.0**-24, 2.0**-15, float("inf"), float("-inf")]),
    ("f", [0.0, -0.0, 1.5, -1024.25, 1.75 * 2.0**-20, 2.0**100, 2.0**-126, 2.0**-140, float("inf")]),
    ("d", [0.0, -0.0, 0.5, 123456.0, -2.0**-100, 2.0**127, 1.5 * 2.0**-70, float("-inf")]),
]
# '@' is the native layout: CPython's 'l' there is the host's 8-byte long,
# the board's is 4 bytes, so the native layout leaves l and L out.
ORDERS = ["<", ">", "!", "@", ""]

for order in ORDERS:
    for code, lo, hi in INTS:
        if code in "lL" and order in "@":
            continue
        fmt = order + code
        vals = sorted({lo, lo + 1, -1 if lo < 0 else lo, 0, 1, 100 if hi > 100 else hi, hi - 1, hi})
        packed = [struct.pack(fmt, v) for v in vals]
        back = [struct.unpack(fmt, p)[0] for p in packed]
        print(fmt, struct.calcsize(fmt), " ".join(p.hex() for p in packed), back == vals)
    for code, vals in FLOATS:
        fmt = order + code
        packed = [struct.pack(fmt, v) for v in vals]
        back = [struct.unpack(fmt, p)[0] for p in packed]
        print(fmt, struct.calcsize(fmt), " ".join(p.hex() for p in packed), back == vals)
    # nan keeps its class
    print(order, [struct.unpack(order + c, struct.pack(order + c, float("nan")))[0] for c in "efd"])

# Half floats from their bit patterns, and back.
HALVES = [(0x0000, 0.0), (0x8000, -0.0), (0x0001, 2.0**-24), (0x03ff, 1023 * 2.0**-24), (0x0400, 2.0**-14),
          (0x3c00, 1.0), (0x3555, (1 + 0x155 / 1024) / 4), (0x7bff, 65504.0), (0x7c00, float("inf")),
          (0xfc00, float("-inf")), (0xc000, -2.0)]
for bits, value in HALVES:
    got = struct.unpack("<e", struct.pack("<H", bits))[0]
    print(hex(bits), got == value, struct.unpack("<H", struct.pack("<e", value))[0] == bits)

# Mixed formats: sizes, alignment and values.
MIXED = [
    ("bhiq", (-1, 2, -3, 4)), ("qihb", (1, -2, 3, -4)), ("BdB", (1, 0.5, 2)), ("hfh", (3, 1.25, -3)),
    ("bebq", (1, 1.5, 2, -9)), ("3h2b", (1, 2, 3, 4, 5)), ("b3x2H", (7, 8, 9)), ("2x", ()),
    ("5s", (b"ab",)), ("3s", (b"abcd",)), ("0s", (b"xyz",)), ("s", (b"q",)), ("b2sh", (1, b"xy", 3)),
    ("10sI", (b"0123456789", 0xDEADBEEF)), ("iQ", (5, 2**64 - 2)), ("0b", ()), ("", ()),
    ("4B", (1, 2, 3, 255)), ("2e", (0.5, -4.0)),
]
for fmt, vals in MIXED:
    for order in ["<", ">", "@"]:
        f = order + fmt
        p = struct.pack(f, *vals)
        print(f, struct.calcsize(f), p.hex(), struct.unpack(f, p))

# pack_into and unpack_from at offsets, negative ones count from the end.
buf = bytearray(16)
struct.pack_into("<hI", buf, 3, -2, 0x01020304)
print(buf.hex())
struct.pack_into(">H", buf, -2, 0xABCD)
print(buf.hex())
struct.pack_into("<Q", buf, 8, 2**63)
print(buf.hex())
struct.pack_into("@bi", buf, 0, 1, 2)
print(buf.hex())
for fmt, off in [("<hI", 3), (">H", -2), ("<Q", 8), ("<Q", -8), ("4s", 12), ("<b", 15), ("<b", -16), ("2H", 0)]:
    print(fmt, off, struct.unpack_from(fmt, buf, off))
print(struct.unpack_from("<h", b"\x01\x02\x03", offset=1), struct.unpack_from(">H", buffer=b"\x00\x05"),
      struct.unpack_from("<h", b"\x01\x02\x03", offset=-2))
print(struct.unpack_from("<I", b"\x01\x02\x03\x04\x05"), struct.unpack_from("<I", memoryview(b"\x00\x01\x02\x03\x04"), 1))
print(struct.unpack("<2h", bytearray(b"\x01\x00\xff\xff")), struct.unpack(">i", memoryview(b"\x80\x00\x00\x00")))
mv = memoryview(bytearray(6))
struct.pack_into("<3h", mv, 0, 1, -1, 2)
print(bytes(mv).hex())

# Every integer a value code accepts: bools, and big ints at the 64-bit edges.
print(struct.pack("<b", True), struct.pack("<H", False), struct.pack("<Q", 2**64 - 1).hex(), struct.pack("<q", -2**63).hex())
print(struct.unpack("<q", struct.pack("<q", -2**62 - 12345)), struct.unpack(">Q", struct.pack(">Q", 2**62 + 12345)))
