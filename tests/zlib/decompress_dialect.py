# zlib.decompress as the dialect has it: a bytearray result, wbits choosing
# only the header form (the output buffer is the window, so the window size
# in a header or in wbits is not checked), ValueError carrying the decoder's
# status.
import zlib

Z = bytes.fromhex("78dacb48cdc9c9d75148ca4f2c4a01001cc40469")  # b"hello, board"
WIDE = bytes.fromhex("78da2bcfcc4bc92f57281fa5502900d82d6cc1")  # b"window " * 40, 32 KB window
GZ = bytes.fromhex("1f8b08000000000002034bafca2c50c84dcd4d4a2d02002ee308a10b000000")  # b"gzip member"
RAW = bytes.fromhex("2b4a2c5748492c490400")  # b"raw data"
ZEROS = bytes.fromhex("78daedc13101000000c2a0f54f6d0d0fa" + "0" * 193 + "80570386af0001")  # 100000 zeros


def show(*args, **kw):
    try:
        out = zlib.decompress(*args, **kw)
        print(type(out).__name__, bytes(out) if len(out) < 50 else len(out))
    except Exception as e:
        print(type(e).__name__, e.args)


out = zlib.decompress(Z)
out.append(33)
print(out)

# The header form by wbits: above 15 gzip, 0..15 zlib, below 0 raw.
for w in [0, 8, 9, 15, 2**32 + 15]:
    show(WIDE, w)
for w in [16, 25, 31, 47, 100, 2**32 + 31, 2**31]:
    show(GZ, w)
for w in [-1, -8, -15, -100, 2**32 - 15]:
    show(RAW, w)
show(RAW, wbits=-15)
show(Z, 47)
show(GZ)
show(Z, -15)

# Statuses: data (-3), check value (-4), preset dictionary (-5).
show(Z[:-1] + bytes([Z[-1] ^ 0x80]))
show(Z[:-5])
show(bytes([0x78, 0xBB]) + Z[2:])  # preset dictionary flag
show(b"")
show(bytearray(Z))
show(memoryview(b"--" + Z)[2:])

# A short input whose output grows the buffer about 400 times.
out = zlib.decompress(ZEROS)
print(len(out), out == bytearray(100000), type(out).__name__)

# Arguments.
show()
show(5)
show(Z, "15")
show(Z, 15, 3)
show(data=Z)
