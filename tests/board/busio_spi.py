# busio.SPI against busio_spi.wiring.toml: the flash's JEDEC id, program and
# read at several clocks and modes, the clock search, 9-bit frames on the
# loopback, ranges, the lock, argument errors, deinit and pins in use.
import board
from busio import SPI


def attempt(what, f):
    try:
        r = f()
        print(what, "->", r)
    except Exception as e:
        print(what, "->", type(e).__name__, e)


spi = SPI(board.P2_2, MOSI=board.P2_3, MISO=board.P2_4)
attempt("configure unlocked", lambda: spi.configure())
attempt("write unlocked", lambda: spi.write(b"\x9f"))
print("lock", spi.try_lock(), spi.try_lock())
print("frequency at start", spi.frequency)


def jedec():
    out = bytearray([0x9F, 0, 0, 0])
    back = bytearray(4)
    spi.write_readinto(out, back)
    return [hex(b) for b in back[1:]]


def read(addr, n, fast=False):
    cmd = bytes([0x0B if fast else 0x03, addr >> 16, (addr >> 8) & 255, addr & 255]) + (b"\0" if fast else b"")
    buf = bytearray(len(cmd) + n)
    spi.write_readinto(cmd + bytes(n), buf)
    return bytes(buf[len(cmd):])


# The clock: exact divider steps, requests that round up and are searched
# down, the slowest step, and out-of-range requests.
for hz in (30000000, 15000000, 7000000, 1000000, 999999, 12345, 500):
    spi.configure(baudrate=hz)
    print("baudrate", hz, "->", spi.frequency, spi.frequency <= hz)
attempt("baudrate 400", lambda: spi.configure(baudrate=400))
attempt("baudrate 0", lambda: spi.configure(baudrate=0))

for hz, pol, pha in ((1000000, 0, 0), (8000000, 1, 1), (20000000, 0, 0)):
    spi.configure(baudrate=hz, polarity=pol, phase=pha)
    print("jedec at", spi.frequency, "mode", pha + 2 * pol, jedec())
spi.configure(polarity=0, phase=1)
print("jedec in mode 1 (the flash does not answer)", jedec())
spi.configure(baudrate=4000000)

# Program a page across its end (wraps within the page), read it back.
spi.write(b"\x06")
spi.write(bytes([0x02, 0, 0, 0xFE]) + b"ABCD")
print("read", read(0xFE, 2), read(0, 3), read(0xFE, 4, fast=True))
spi.write(bytes([0x02, 0, 0x10, 0]) + b"no write enable")
print("without write enable", read(0x1000, 4))
spi.write(b"\x06")
spi.write(bytes([0x20, 0, 0, 0]))
print("erased", read(0xFE, 2), read(0, 3))

# readinto sends write_value; ranges.
buf = bytearray(6)
spi.readinto(buf, start=1, end=4, write_value=0x9F)
print("readinto range", list(buf))
attempt("unequal slices", lambda: spi.write_readinto(b"abc", bytearray(4)))
print("equal slices by range", spi.write_readinto(b"abcd", bytearray(4), out_end=3, in_start=1))
print("empty write", spi.write(b"", end=0))

# Bad settings.
attempt("bits 16", lambda: spi.configure(bits=16))
attempt("bits 7", lambda: spi.configure(bits=7))
attempt("polarity 2", lambda: spi.configure(polarity=2))
attempt("phase -1", lambda: spi.configure(phase=-1))

# The slow flash cannot follow a fast clock.
slow = SPI(board.P0_16, board.P0_20, board.P0_21)
slow.try_lock()
for hz in (1000000, 10000000):
    slow.configure(baudrate=hz)
    out = bytearray(4)
    slow.write_readinto(b"\x9f\0\0\0", out)
    print("slow flash at", slow.frequency, list(out[1:]))
slow.deinit()

# Loopback: 8- and 9-bit frames.
with SPI(board.P1_1, board.P1_2, board.P1_3) as loop:
    loop.try_lock()
    back = bytearray(3)
    loop.write_readinto(b"xyz", back)
    print("loopback", back)
    loop.configure(bits=9)
    words = bytearray(4)
    loop.write_readinto(bytes([0xFF, 0x01, 0x34, 0x12]), words)
    print("9-bit frames", list(words))
    attempt("9-bit odd length", lambda: loop.write(b"abc"))
    attempt("9-bit odd readinto", lambda: loop.readinto(bytearray(3)))

# Pins.
attempt("MOSI only", lambda: SPI(board.P1_26, MOSI=board.P1_28))
attempt("MISO only", lambda: SPI(board.P1_26, MISO=board.P1_28))
attempt("neither", lambda: SPI(board.P1_26))
attempt("pins in use", lambda: SPI(board.P2_2, board.P2_3, board.P2_4))
attempt("pins of no instance", lambda: SPI(board.P1_26, board.P1_28, board.P0_0))
spi.unlock()
attempt("after unlock", lambda: spi.write(b"x"))
spi.deinit()
spi.deinit()
attempt("deinited", lambda: spi.frequency)
attempt("deinited try_lock", lambda: spi.try_lock())
again = SPI(board.P2_4, board.P2_2, board.P2_3)
print("pins freed, any order", again.frequency)
