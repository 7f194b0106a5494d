# busio.I2C against the simulated devices of busio_i2c.wiring.toml: scan,
# the EEPROM across its page boundary and its write cycle, repeated start,
# NACKs, clock stretching, address checks, the lock, deinit and pins in use.
import board
import time
from busio import I2C


def attempt(what, f):
    try:
        r = f()
        print(what, "->", r)
    except Exception as e:
        print(what, "->", type(e).__name__, e)


i2c = I2C(board.P2_7, board.P2_8)
attempt("scan unlocked", lambda: i2c.scan())
attempt("probe unlocked", lambda: i2c.probe(0x50))
print("lock", i2c.try_lock(), i2c.try_lock())
print("scan", [hex(a) for a in i2c.scan()])
print("probe", i2c.probe(0x50), i2c.probe(0x51), i2c.probe(0x23))

# EEPROM: sequential read from word address 0 (a repeated start).
buf = bytearray(5)
i2c.writeto_then_readfrom(0x50, bytes([0]), buf)
print("eeprom read", list(buf))

# A write inside a page, then busy during its write cycle, then readable.
i2c.writeto(0x50, bytes([3, 0xA3, 0xA4]))
attempt("during write cycle", lambda: i2c.writeto(0x50, bytes([0])))
print("acks while busy", i2c.probe(0x50))
time.sleep(0.006)
print("acks after", i2c.probe(0x50))
i2c.writeto_then_readfrom(0x50, bytes([0]), buf)
print("eeprom after write", list(buf))

# A write across the page boundary at 8 rolls over to the page's start.
i2c.writeto(0x50, bytes([6, 1, 2, 3, 4]))
time.sleep(0.006)
page = bytearray(10)
i2c.writeto_then_readfrom(0x50, bytes([0]), page)
print("page rollover", list(page))

# Reads run on past the page, and the pointer wraps at 256.
i2c.writeto(0x50, bytes([254]))
tail = bytearray(4)
i2c.readfrom_into(0x50, tail)
print("wrap at 256", list(tail))

# Ranges of the buffer.
reg = bytearray(8)
i2c.writeto_then_readfrom(0x1D, bytes([9, 0]), reg, out_start=1, in_start=2, in_end=-2)
print("ranges", list(reg))
attempt("empty read range", lambda: i2c.readfrom_into(0x1D, reg, start=4, end=4))
attempt("empty in range", lambda: i2c.writeto_then_readfrom(0x1D, b"\0", reg, in_end=0))
print("empty write (address only)", i2c.writeto(0x1D, b"", end=0))
m = memoryview(bytearray(4))
i2c.writeto_then_readfrom(0x1D, b"\x01", m)
print("memoryview", list(m))

# NACKs and stretching.
attempt("no device", lambda: i2c.writeto(0x60, b"\x00"))
attempt("address nack", lambda: i2c.readfrom_into(0x23, buf))
attempt("data nack after 2", lambda: i2c.writeto(0x20, bytes([0, 1, 2, 3])))
print("data within 2", i2c.writeto(0x20, bytes([0, 1, 2])))
t0 = time.monotonic_ns()
i2c.writeto_then_readfrom(0x21, b"\x00", buf)
print("stretch ok, took >= 1 ms", time.monotonic_ns() - t0 >= 1000000)
t0 = time.monotonic_ns()
attempt("stretch too long", lambda: i2c.readfrom_into(0x22, buf))
print("gave up within 30 ms", time.monotonic_ns() - t0 < 30000000)

# Addresses must be 7-bit: 0x150 must not reach 0x50.
for a in (128, 0x150, -1):
    attempt("address %d" % a, lambda: i2c.writeto(a, b"\x00"))
    attempt("probe %d" % a, lambda: i2c.probe(a))

# Pins and instances.
attempt("pins in use", lambda: I2C(board.P2_7, board.P2_8))
attempt("same instance, other table", lambda: I2C(board.P0_30, board.P0_31))
attempt("pins of no instance", lambda: I2C(board.P1_1, board.P0_8))
attempt("one pin twice", lambda: I2C(board.P1_1, board.P1_1))
attempt("not a pin", lambda: I2C(1, board.P1_1))
attempt("bad frequency", lambda: I2C(board.P0_11, board.P0_12, frequency=0))
i2c.unlock()
attempt("after unlock", lambda: i2c.scan())
i2c.deinit()
i2c.deinit()
attempt("deinited scan", lambda: i2c.scan())
attempt("deinited try_lock", lambda: i2c.try_lock())

# The other table, pins in either order, now that I2C0 is free.
with I2C(board.P0_31, board.P0_30) as alt:
    alt.try_lock()
    print("alternate pins scan", [hex(a) for a in alt.scan()])
with I2C(board.P0_11, board.P0_12) as one:
    one.try_lock()
    print("I2C1 scan", [hex(a) for a in one.scan()])
print("freed", I2C(board.P2_8, board.P2_7) is not None)
