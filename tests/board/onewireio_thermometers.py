# onewireio.OneWire against two simulated thermometers: presence, the ROM
# search, CRC-8 checks, match ROM, a temperature read; no device, a single
# read ROM, deinit and pins in use.
import board
from onewireio import OneWire


def attempt(what, f):
    try:
        r = f()
        print(what, "->", r)
    except Exception as e:
        print(what, "->", type(e).__name__, e)


def crc8(data):
    crc = 0
    for b in data:
        for _ in range(8):
            mix = (crc ^ b) & 1
            crc >>= 1
            if mix:
                crc ^= 0x8C
            b >>= 1
    return crc


def write_byte(ow, v):
    for i in range(8):
        ow.write_bit((v >> i) & 1)


def read_byte(ow):
    v = 0
    for i in range(8):
        v |= ow.read_bit() << i
    return v


def search(ow):
    roms = []
    last_discrepancy = -1
    rom = [0] * 64
    while True:
        if ow.reset():
            return roms
        write_byte(ow, 0xF0)
        discrepancy = -1
        for i in range(64):
            b = ow.read_bit()
            c = ow.read_bit()
            if b and c:
                return roms  # nobody left
            if b != c:
                d = b
            elif i == last_discrepancy:
                d = 1
            elif i > last_discrepancy:
                d = 0
                discrepancy = i
            else:
                d = rom[i]
                if d == 0:
                    discrepancy = i
            rom[i] = d
            ow.write_bit(d)
        roms.append(bytes(sum(rom[j * 8 + k] << k for k in range(8)) for j in range(8)))
        last_discrepancy = discrepancy
        if discrepancy < 0:
            return roms


# The CRC-8 of the example ROM in the 1-Wire literature is 0xA2.
print("crc8 check value", hex(crc8(bytes([0x02, 0x1C, 0xB8, 0x01, 0, 0, 0]))))
ow = OneWire(board.P0_9)
ow.reset()
write_byte(ow, 0xCC)
write_byte(ow, 0xBE)
first = read_byte(ow)
# Both answer: a 0 from either wins (0x78 & 0x5E).
print("skip ROM with two devices", hex(first))
print("presence (False = answered)", ow.reset())
roms = search(ow)
for rom in roms:
    print("rom", rom.hex(), "family", hex(rom[0]), "crc ok", crc8(rom[:7]) == rom[7])
for rom in roms:
    ow.reset()
    write_byte(ow, 0x55)
    for b in rom:
        write_byte(ow, b)
    write_byte(ow, 0x44)
    print("conversion done", ow.read_bit())
    ow.reset()
    write_byte(ow, 0x55)
    for b in rom:
        write_byte(ow, b)
    write_byte(ow, 0xBE)
    pad = bytes(read_byte(ow) for _ in range(9))
    raw = pad[0] | pad[1] << 8
    if raw & 0x8000:
        raw -= 0x10000
    print("scratchpad crc ok", crc8(pad[:8]) == pad[8], "temperature", raw / 16)
# A wrong CRC is seen as one: flip a bit of the scratchpad.
print("corrupted crc ok", crc8(bytes([pad[0] ^ 1]) + pad[1:8]) == pad[8])

empty = OneWire(board.P0_10)
print("no device", empty.reset(), empty.read_bit())
empty.deinit()
attempt("pin in use", lambda: OneWire(board.P0_9))
attempt("not a pin", lambda: OneWire(9))
ow.deinit()
ow.deinit()
attempt("deinited reset", lambda: ow.reset())
attempt("deinited write_bit", lambda: ow.write_bit(1))
with OneWire(board.P0_9) as again:
    print("free again", again.reset())
