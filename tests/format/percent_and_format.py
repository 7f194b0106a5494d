# % formatting, str.format and format() with values every float width holds exactly.
cases = [
    ("%d|%5d|%-5d|%05d|%+d", (42, 42, 42, 42, 42)),
    ("%x|%X|%#x|%o|%#o", (255, 255, 255, 8, 8)),
    ("%s|%r|%10s|%-10s|%.2s", ("ab", "ab", "ab", "ab", "abc")),
    ("%f|%.2f|%e|%.1e|%g|%g", (1.5, 2.25, 1.5, 1.5, 0.5, 1e-05)),
    ("%c%c|%%|%5.1f", (65, "z", 3.25)),
]
for fmt, args in cases:
    print(fmt % args)
print("%(a)s-%(b)d" % {"a": "x", "b": 7}, b"%d:%s" % (5, b"k"))
print("{}|{:>5}|{:<5}|{:^5}|{:*^7}".format(1, 2, 3, 4, "m"))
print("{0}{1}{0}|{x}{y}".format("a", "b", x=1, y=2), "{:+d}|{:,}|{:_x}|{:#b}".format(5, 1234567, 65535, 5))
print("{:.3f}|{:10.2f}|{:e}|{:%}|{:g}".format(0.125, 2.5, 0.0625, 0.25, 1024.0))
print("{!r}|{!s}|{:>{w}}".format("q", "q", "r", w=4), format(10, "08b"), format(-3, "x"), format("s", "<3") + "|")
for bad in ("{", "}", "{0!x}", "{:d}"):
    try:
        print(bad.format("s"))
    except (ValueError, TypeError) as e:
        print(type(e).__name__)
try:
    print("%d" % "x")
except TypeError:
    print("TypeError")
try:
    print("%d %d" % (1,))
except TypeError:
    print("TypeError")
