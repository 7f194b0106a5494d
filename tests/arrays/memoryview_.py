# memoryview over bytes, bytearray and arrays: shared storage, item access
# and assignment, step-1 slices of views, casts, length and byte copies.
import array

ba = bytearray(b"abcdefgh")
m = memoryview(ba)
print(len(m), m[0], m[-1], bytes(m), bytes(m[2:5]), len(m[2:5]), bytes(m[5:100]), bytes(m[-3:]))
m[0] = ord("A")
m[-1] = 72
print(ba)
sub = m[2:6]
sub[0] = 67
sub[-1] = 70
print(ba, bytes(sub), len(sub), sub[1], bytes(sub[1:3]))
sub[1:3] = b"DE"
print(ba)
m[:] = b"01234567"
print(ba, bytes(m) == bytes(ba), m == ba, m == b"01234567")
sub2 = sub[1:]
sub2[0] = 33
print(ba, len(sub2), bytes(sub2))

# Views over bytes are read-only, over arrays they see elements.
ro = memoryview(b"xyz")
print(len(ro), ro[1], bytes(ro[1:]), list(ro))
try:
    ro[0] = 1
except TypeError:
    print("TypeError read-only")
a = array.array("h", [1, -2, 300])
mv = memoryview(a)
print(len(mv), mv[1], mv[-1], list(mv), list(mv[1:]))
mv[0] = -1000
print(a, bytes(mv) == bytes(a))
a32 = array.array("i", [7, 8, 9, 10])
v = memoryview(a32)[1:3]
v[0] = 80
print(a32, list(v), len(v))

# A view of a view covers the same elements.
base = bytearray(range(10))
outer = memoryview(base)[2:9]
inner = memoryview(outer)
inner[0] = 200
print(base[2], len(inner), list(inner[:3]), list(memoryview(outer)[1:4]))

# Casts reinterpret the bytes.
raw = bytearray(b"\x01\x00\x02\x00\xff\xff")
h = memoryview(raw).cast("H")
print(len(h), list(h), h[2])
h[0] = 0x1234
print(raw, list(memoryview(raw).cast("b")), list(memoryview(raw).cast("h")))
words = memoryview(bytearray(8)).cast("I")
words[1] = 0xDEADBEEF
print(bytes(words.cast("B")), list(words))
try:
    memoryview(bytearray(6)).cast("i")
except TypeError:
    print("TypeError cast length")

# Feeding views to code that takes buffers.
frame = bytearray(b"HDR:payload-bytes:END")
body = memoryview(frame)[4:17]
print(bytes(body), body.hex(), bytearray(body), bytes(body).decode(), b"".join([bytes(body[:3]), b"+", bytes(body[-3:])]))
print(int.from_bytes(memoryview(b"\x01\x02\x03")[1:], "big"), sum(memoryview(b"\x01\x02\x03")), max(memoryview(b"\x05\x09\x01")))
out = bytearray(4)
memoryview(out)[1:3] = b"ok"
print(out, bytearray(memoryview(b"abc")) + memoryview(b"de"))
chunks = []
buf = memoryview(bytes(range(20)))
for off in range(0, len(buf), 6):
    chunks.append(bytes(buf[off:off + 6]))
print(chunks)
