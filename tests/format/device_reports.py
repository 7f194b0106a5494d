# Text that programs on the board build for their users: hex dumps,
# register views, clock and address texts, bar charts, CSV lines and
# engineering notation.

print("-- hex dump")
data = bytes(range(0, 256, 7)) + b"Korvane board\x00\xff\n"
for off in range(0, len(data), 16):
    chunk = data[off:off + 16]
    hexpart = " ".join("%02x" % b for b in chunk)
    text = "".join(chr(b) if 32 <= b < 127 else "." for b in chunk)
    print("%08x  %-47s  |%s|" % (off, hexpart, text))
print("{:#06x} {:#06X} {:04x} {:>6}".format(len(data), 0xBEEF, 0x1F, hex(0x1F)))

print("-- registers")
regs = {"CTRL": 0x8001, "STATUS": 0x00A5, "BAUD": 115200 // 16, "IRQ": 0}
for name in sorted(regs):
    v = regs[name]
    print("{:<7}= 0x{:04X} 0b{:016b} {:>6d} {:>7o}".format(name, v, v, v, v))
    bits = [i for i in range(16) if v >> i & 1]
    print("        bits set: %s" % (", ".join("%d" % i for i in bits) if bits else "none"))
print("%s" % "|".join("{:^4}".format(i) for i in range(15, -1, -4)))

print("-- clocks and addresses")
for secs in (0, 59, 61, 3599, 3600, 86399, 90061):
    h, rem = divmod(secs, 3600)
    m, s = divmod(rem, 60)
    print("%6d s = %02d:%02d:%02d = {:d}h{:02d}m{:02d}s".format(h, m, s) % (secs, h, m, s))
for ms in (0, 999, 1000, 61234, 3723004):
    print("{:>8} ms -> {:d}:{:02d}.{:03d}".format(ms, ms // 60000, ms // 1000 % 60, ms % 1000))
ip = (192, 168, 4, 1)
mac = (0x02, 0x00, 0x5E, 0x10, 0xAB, 0xCD)
print("%d.%d.%d.%d" % ip, ":".join("%02X" % b for b in mac), "-".join("{:02x}".format(b) for b in mac))
print("{}.{}.{}.{}:{}".format(*ip, 8080), "0x%08X" % (ip[0] << 24 | ip[1] << 16 | ip[2] << 8 | ip[3]))

print("-- bar chart")
samples = [("mon", 12), ("tue", 30), ("wed", 7), ("thu", 0), ("fri", 25)]
top = max(v for _, v in samples)
for day, v in samples:
    n = v * 20 // top
    print("{:<4}|{:<20}|{:>3} {:>6.1%}".format(day, "#" * n, v, v / top))
for pct in (0, 0.125, 0.5, 0.999, 1):
    filled = int(pct * 10)
    print("[%s%s] %5.1f%%" % ("=" * filled, " " * (10 - filled), pct * 100))

print("-- CSV log")
print("t_ms,temp_c,rh_pct,ok")
temp, rh = 20.0, 40.0
for i in range(6):
    temp += 0.25 * (i % 3) - 0.125
    rh += 1.5 if i % 2 else -0.5
    print("{},{:.3f},{:.1f},{}".format(i * 250, temp, rh, "yes" if temp < 21 else "no"))
print("%s,%s" % ("a,b", "c"), ",".join("%.2f" % v for v in (0.5, -1.25, 3.0)))

print("-- engineering notation")
PREFIXES = {-12: "p", -9: "n", -6: "u", -3: "m", 0: "", 3: "k", 6: "M", 9: "G"}


def eng(v, unit):
    if v == 0:
        return "0 " + unit
    exp = 0
    mag = abs(v)
    while mag >= 1000 and exp < 9:
        mag /= 1000
        exp += 3
    while mag < 1 and exp > -12:
        mag *= 1000
        exp -= 3
    return "%s%.3g %s%s" % ("-" if v < 0 else "", mag, PREFIXES[exp], unit)


for v, unit in ((4700, "ohm"), (0.0000022, "F"), (0.015, "A"), (3300000, "Hz"), (-0.25, "V"), (0, "W"),
                (1.5e-10, "s"), (12, "V"), (999.5, "mV")):
    print("{:>12} -> {}".format("%g" % v, eng(v, unit)))
