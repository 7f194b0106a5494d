# Binary packing: int.to_bytes / int.from_bytes and array element layouts
# used to build and parse little records.
import array

# to_bytes over lengths, byte orders and signedness, round-tripped by from_bytes.
values = [0, 1, 127, 128, 255, 256, 0x1234, 65535, 2 ** 24 - 1, 2 ** 30 - 1, 2 ** 30, 2 ** 31 - 1,
          2 ** 31, 2 ** 32 - 1, 2 ** 40 + 5, 2 ** 63, 2 ** 64 - 1]
bad = 0
for v in values:
    n = max(1, (v.bit_length() + 7) // 8)
    for order in ("big", "little"):
        for extra in (0, 1, 3):
            raw = v.to_bytes(n + extra, order)
            if int.from_bytes(raw, order) != v or len(raw) != n + extra:
                bad += 1
                print("round trip", v, order, extra, raw)
print("unsigned round-trip mismatches", bad)
print((0x1234).to_bytes(2, "big"), (0x1234).to_bytes(2, "little"), (0x1234).to_bytes(4, "big"), (0x1234).to_bytes(4, "little"))
print((255).to_bytes(1, "big"), (0).to_bytes(0, "big"), (1).to_bytes(8, "little"), (2 ** 64 - 1).to_bytes(8, "big"))
print((-1).to_bytes(2, "little", signed=True), (-2).to_bytes(4, "big", signed=True), (-128).to_bytes(1, "big", signed=True))
print((-(2 ** 40)).to_bytes(8, "little", signed=True), (-(2 ** 63)).to_bytes(8, "big", signed=True), (127).to_bytes(1, "big", signed=True))
print((1000).to_bytes(2), (5).to_bytes(), (-300).to_bytes(2, "big", signed=True), (2 ** 30).to_bytes(5, "little"))
for v, n, signed in [(256, 1, False), (-1, 4, False), (128, 1, True), (-129, 1, True), (2 ** 32, 4, False),
                     (2 ** 31, 4, True), (1, 0, False), (-(2 ** 40), 8, False), (2 ** 64, 8, False), (65536, 2, False)]:
    try:
        v.to_bytes(n, "big", signed=signed)
        print("fits", v, n)
    except OverflowError:
        print("OverflowError", v, n, signed)
print(int.from_bytes(b"\x01\x02", "big"), int.from_bytes(b"\x01\x02", "little"), int.from_bytes(b"", "big"))
print(int.from_bytes(b"\xff" * 4, "big"), int.from_bytes(b"\xff" * 9, "little"), int.from_bytes(bytearray(b"\x00\x80"), "big"))
print(int.from_bytes(b"\x00\x00\x00\x00\x00\x01", "big"), int.from_bytes(memoryview(b"\x10\x20\x30"), "little"))
print(int.from_bytes(array.array("H", [1, 2]), "little"), int.from_bytes(b"\x7f\xff\xff\xff\xff", "big"))

# A sensor record: little-endian header, then samples as 16-bit values.
def pack_record(seq_no, flags, samples):
    out = bytearray()
    out += seq_no.to_bytes(4, "little")
    out += flags.to_bytes(1, "little")
    out += len(samples).to_bytes(2, "little")
    out += bytes(array.array("h", samples))
    crc = sum(out) & 0xFFFF
    out += crc.to_bytes(2, "big")
    return bytes(out)

def unpack_record(raw):
    seq_no = int.from_bytes(raw[0:4], "little")
    flags = raw[4]
    count = int.from_bytes(raw[5:7], "little")
    samples = array.array("h", raw[7:7 + 2 * count])
    crc = int.from_bytes(raw[7 + 2 * count:], "big")
    return seq_no, flags, list(samples), crc == sum(raw[:7 + 2 * count]) & 0xFFFF

rec = pack_record(70000, 0x81, [1, -1, 1000, -32768, 32767])
print(rec, len(rec))
print(unpack_record(rec))
corrupt = bytearray(rec)
corrupt[8] ^= 1
print(unpack_record(bytes(corrupt)))

# Element layouts: each code packs in native (little-endian) order.
for code, vals in [("b", [-1, 2]), ("B", [1, 254]), ("h", [-2, 513]), ("H", [65534, 1]),
                   ("i", [-3, 2 ** 31 - 1]), ("I", [4294967294, 1]), ("q", [-4, 2 ** 62]), ("Q", [2 ** 64 - 2, 3]),
                   ("f", [1.5, -0.25]), ("d", [2.5, -1024.0])]:
    raw = bytes(array.array(code, vals))
    print(code, raw.hex(), list(array.array(code, raw)))
# Reinterpreting bytes through another layout.
raw = bytes(array.array("I", [0x01020304, 0xA0B0C0D0]))
print(list(array.array("B", raw)), list(array.array("H", raw)), list(array.array("h", raw)), list(array.array("i", raw)))
print(list(array.array("f", bytes(array.array("I", [0x3F800000, 0xC0000000])))))
print(list(array.array("I", bytes(array.array("f", [1.0, -2.0, 0.5])))))
print(list(memoryview(bytearray(raw)).cast("H")), list(memoryview(raw).cast("q")), list(memoryview(raw).cast("Q")))
