# bytearray editing workloads: a ring buffer, checksums, a hex dump, framing
# and in-place edits through the shared bytes methods.

class Ring:
    # Fixed-size byte ring: write() keeps the newest bytes, read() drains.
    def __init__(self, size):
        self.buf = bytearray(size)
        self.head = 0
        self.count = 0

    def write(self, data):
        size = len(self.buf)
        for b in data:
            self.buf[(self.head + self.count) % size] = b
            if self.count < size:
                self.count += 1
            else:
                self.head = (self.head + 1) % size
        return len(data)

    def read(self, n):
        out = bytearray()
        while n > 0 and self.count > 0:
            out.append(self.buf[self.head])
            self.head = (self.head + 1) % len(self.buf)
            self.count -= 1
            n -= 1
        return bytes(out)

r = Ring(8)
print(r.write(b"hello"), r.read(3), r.write(b" world!"), r.count, r.read(100), r.count, r.read(1))
r.write(bytes(range(20)))
print(r.read(4), r.head, r.read(10))

def checksum8(data):
    return (-sum(data)) & 0xFF

def fletcher16(data):
    a = b = 0
    for x in data:
        a = (a + x) % 255
        b = (b + a) % 255
    return (b << 8) | a

def crc8(data, poly=0x07):
    crc = 0
    for x in data:
        crc ^= x
        for _ in range(8):
            crc = ((crc << 1) ^ poly) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc

msg = bytearray(b"The quick brown fox")
print(checksum8(msg), (sum(msg) + checksum8(msg)) & 0xFF, fletcher16(msg), hex(crc8(msg)))
msg.append(checksum8(msg))
print(len(msg), sum(msg) & 0xFF, msg[-1])

def hexdump(data, width=8):
    lines = []
    for off in range(0, len(data), width):
        chunk = data[off:off + width]
        hexpart = " ".join("%02x" % b for b in chunk)
        text = "".join(chr(b) if 32 <= b < 127 else "." for b in chunk)
        lines.append("%04x  %-*s  %s" % (off, width * 3 - 1, hexpart, text))
    return lines

blob = bytearray(b"Korvane\x00\x01\x02\xfe\xffbytes!\n")
for line in hexdump(blob):
    print(line)
print(blob.hex(), bytearray.fromhex("00 ff 7f 80").hex(), blob[:4].hex(":"))

# Framing: escape the flag byte and the escape byte, then undo it.
FLAG, ESC = 0x7E, 0x7D
def frame(payload):
    out = bytearray([FLAG])
    for b in payload:
        if b in (FLAG, ESC):
            out.append(ESC)
            out.append(b ^ 0x20)
        else:
            out.append(b)
    out.append(FLAG)
    return out

def unframe(data):
    out = bytearray()
    esc = False
    for b in data[1:-1]:
        if esc:
            out.append(b ^ 0x20)
            esc = False
        elif b == ESC:
            esc = True
        else:
            out.append(b)
    return out

payload = bytes([1, 0x7E, 2, 0x7D, 0x7E, 3])
f = frame(payload)
print(f, len(f), unframe(f) == payload, bytes(unframe(f)))

# In-place edits: item stores, slice replacement, +=, *=, methods.
ba = bytearray(b"abcdef")
ba[0] = ord("A")
ba[-1] -= 32
ba[1:3] = b"BC"
ba += b"ghi"
print(ba, len(ba), ba.upper(), ba.lower(), ba.find(b"de"), ba.count(b"g"), ba.startswith(b"AB"))
ba *= 2
print(ba, len(ba))
ba *= 1
print(len(ba))
ba *= 0
print(ba, len(ba))
ba = bytearray(3)
print(ba, bytearray(b"\x00\x01") * 3, bytearray(b"xy") + b"z", b"z" + bytearray(b"xy"))
ba = bytearray()
for i in range(9):
    ba.append(65 + i)
print(ba, len(ba))
ba.extend(b"123")
ba.extend(bytearray(b"45"))
ba.extend([54, 55])
print(ba, ba.split(b"I"), ba.replace(b"12", b"--"), ba.strip(b"A7"), ba.decode())
print(b"bc" in bytearray(b"abcd"), b"ce" in bytearray(b"abcd"))
print(bytearray(b"abc") == b"abc", b"abc" == bytearray(b"abc"), bytearray(b"a") < b"b", bytearray(b"b") >= bytearray(b"b"))
print(bytearray("héllo", "utf-8"), bytearray([0, 255, 128]), bytearray(range(3)), bytearray(b'say "x"'))
print(list(bytearray(b"\x01\x02")), [b for b in bytearray(b"AB")], bytes(bytearray(b"round")) == b"round")
for bad in (256, -1):
    try:
        bytearray(b"").append(bad)
    except (ValueError, OverflowError):
        print("refused", bad)
