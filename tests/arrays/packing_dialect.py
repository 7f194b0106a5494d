# int.to_bytes / int.from_bytes where this system has its own rules and texts.
def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

show(lambda: (256).to_bytes(1, "big"))
show(lambda: (2 ** 40).to_bytes(4, "little"))
show(lambda: (1).to_bytes(0, "big"))
show(lambda: (0).to_bytes(0, "big"))
show(lambda: (-1).to_bytes(2, "big"))
show(lambda: (-(2 ** 40)).to_bytes(8, "big"))
show(lambda: (128).to_bytes(1, "big", signed=True))
show(lambda: (-129).to_bytes(1, "little", signed=True))
show(lambda: (2 ** 63).to_bytes(8, "big", signed=True))
show(lambda: (1).to_bytes(-1, "big"))
# Lengths of 4 or more always hold a small integer.
show(lambda: (2 ** 30 - 1).to_bytes(4, "big"))
show(lambda: (-(2 ** 30)).to_bytes(4, "little", signed=True))
# Any byte order other than "little" is big-endian.
show(lambda: (0x0102).to_bytes(2, "middle"))
show(lambda: int.from_bytes(b"\x01\x02", "middle"))
show(lambda: int.from_bytes(b"\xff", "big", signed=True))
show(lambda: int.from_bytes(b"\xff", "big", signed=False))
show(lambda: int.from_bytes(b"\x01\x00", byteorder="little"))
show(lambda: int.from_bytes("\x01", "big"))
show(lambda: int.from_bytes(5, "big"))
