# struct: telemetry frames (a header and 16 samples of five fields) packed
# into a ring of buffers with pack_into and read back with unpack_from, and
# short records packed to bytes and unpacked, as a serial protocol does.
import struct

FRAME = "<BBHI16h16h16h16f16I"
RECORD = ">iHb"


def frames(count):
    size = struct.calcsize(FRAME)
    ring = bytearray(4 * size)
    values = [0xA5, 0, 16, 0] + list(range(-8, 8)) + [0] * 16 + list(range(0, -16, -1)) + \
             [s * 0.5 for s in range(16)] + [0] * 16
    check = 0
    for frame in range(count):
        values[1] = frame & 0xFF
        values[3] = frame * 1000
        values[20] = frame % 1000
        values[68] = frame
        off = (frame % 4) * size
        struct.pack_into(FRAME, ring, off, *values)
        got = struct.unpack_from(FRAME, ring, off)
        check += got[1] + got[3] % 1000 + got[20] + got[35] + got[68] + int(got[67])
    return check


def records(count):
    total = 0
    for i in range(count):
        b = struct.pack(RECORD, i, i & 0xFFFF, (i % 256) - 128)
        v = struct.unpack(RECORD, b)
        total += v[0] - v[1] + v[2] + len(b)
    return total


print(frames(12000), struct.calcsize(FRAME), struct.calcsize("@" + FRAME[1:]))
print(records(20000))
