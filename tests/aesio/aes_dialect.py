# aesio's argument rules, errors and the chaining state between calls.
import aesio

KEY = bytes(range(16))

def attempt(label, fn):
    try:
        r = fn()
        print(label, "->", r)
    except Exception as e:
        print(label, "->", type(e).__name__, e)

attempt("key 20 bytes", lambda: aesio.AES(bytes(20)))
attempt("key 0 bytes", lambda: aesio.AES(b""))
attempt("key str", lambda: aesio.AES("0123456789abcdef"))
attempt("mode 3", lambda: aesio.AES(KEY, 3))
attempt("mode 0", lambda: aesio.AES(KEY, 0))
attempt("IV 15 bytes", lambda: aesio.AES(KEY, aesio.MODE_CBC, bytes(15)))
attempt("IV 17 bytes", lambda: aesio.AES(KEY, aesio.MODE_CBC, bytes(17)))
attempt("IV int", lambda: aesio.AES(KEY, aesio.MODE_CBC, 5))
attempt("keywords", lambda: aesio.AES(key=KEY, mode=aesio.MODE_CTR, IV=bytes(16), counter=2**40, segment_size=128).mode)
attempt("rekey bad key", lambda: aesio.AES(KEY).rekey(bytes(31)))
attempt("rekey bad IV", lambda: aesio.AES(KEY).rekey(KEY, bytes(4)))

a = aesio.AES(KEY)
attempt("lengths differ", lambda: a.encrypt_into(bytes(16), bytearray(32)))
attempt("ECB 32 bytes", lambda: a.encrypt_into(bytes(32), bytearray(32)))
attempt("ECB 0 bytes", lambda: a.decrypt_into(b"", bytearray()))
attempt("dest read-only", lambda: a.encrypt_into(bytes(16), bytes(16)))
attempt("src not a buffer", lambda: a.encrypt_into(16, bytearray(16)))
c = aesio.AES(KEY, aesio.MODE_CBC)
attempt("CBC 20 bytes", lambda: c.encrypt_into(bytes(20), bytearray(20)))
attempt("CBC 0 bytes", lambda: c.encrypt_into(b"", bytearray()))

# The mode property: read, write with the allowed values, keep key and IV.
m = aesio.AES(KEY, aesio.MODE_CBC, bytes(range(16)))
print("mode", m.mode)
def set_mode(v):
    m.mode = v
    return m.mode
attempt("set mode 2", lambda: set_mode(aesio.MODE_CBC))
attempt("set mode 5", lambda: set_mode(5))
print("mode after", m.mode)
e1 = bytearray(16)
m.mode = aesio.MODE_ECB
m.encrypt_into(bytes(16), e1)
e2 = bytearray(16)
aesio.AES(KEY).encrypt_into(bytes(16), e2)
print("ECB after mode change keeps key", e1 == e2)

# CBC: the chaining block carries over between calls; a re-keyed object
# starts again.
data = bytes(range(48))
one = bytearray(48)
aesio.AES(KEY, aesio.MODE_CBC).encrypt_into(data, one)
b = aesio.AES(KEY, aesio.MODE_CBC)
parts = bytearray()
for i in range(0, 48, 16):
    out = bytearray(16)
    b.encrypt_into(data[i:i + 16], out)
    parts += out
print("CBC one call == three calls", parts == one)
b.rekey(KEY)
back = bytearray(one)
b.decrypt_into(back, back)
print("CBC in place decrypts", back == data)
# In place through a memoryview of the same buffer, a block at a time.
b.rekey(KEY)
buf = bytearray(one)
mv = memoryview(buf)
for i in range(0, 48, 16):
    b.decrypt_into(mv[i:i + 16], mv[i:i + 16])
print("CBC in place block by block", buf == data)

# CTR: a 0-byte call and whole-block calls take no extra counter value; a
# partial call drops the rest of its keystream block.
whole = bytearray(32)
aesio.AES(KEY, aesio.MODE_CTR).encrypt_into(bytes(32), whole)
t = aesio.AES(KEY, aesio.MODE_CTR)
x = bytearray(16)
y = bytearray(16)
t.encrypt_into(b"", bytearray())
t.encrypt_into(bytes(16), x)
t.encrypt_into(b"", bytearray())
t.encrypt_into(bytes(16), y)
print("CTR 16+16 == 32", x + y == whole)
t = aesio.AES(KEY, aesio.MODE_CTR)
p = bytearray(5)
q = bytearray(16)
t.encrypt_into(bytes(5), p)
t.encrypt_into(bytes(16), q)
print("CTR 5 then 16: first part", p == whole[:5], "second block", q == whole[16:])
t.rekey(KEY)
r = bytearray(p)
t.decrypt_into(r, r)
print("CTR 5 bytes back", r == bytes(5))
# The counter wraps as a 128-bit number.
w = aesio.AES(KEY, aesio.MODE_CTR, b"\xff" * 16)
ww = bytearray(32)
w.encrypt_into(bytes(32), ww)
z = bytearray(16)
aesio.AES(KEY).encrypt_into(bytes(16), z)
print("CTR counter wraps to zero", ww[16:] == z)
print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)
