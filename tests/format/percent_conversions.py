# printf-style formatting with %: every conversion, flags, widths and
# precisions from the template or from '*', tuples, dict keys, and bytes.

print("-- integers")
for v in (0, 7, -7, 255, -255, 65536, 2 ** 40, -(2 ** 40), 2 ** 70):
    print("%d|%i|%u|%5d|%-6d|%06d|%+d|% d|%x|%X|%#x|%#X|%o|%#o|%.3d|%8.4d|%-8.3d|" % ((v,) * 17))
print("%d %d %d" % (True, False, 3.99), "%d" % -3.99, "%x" % True, "%+05d|%-05d|%+-5d|" % (42, 42, 42))
print("%#5x|%#05x|%#8.3x|%08x|%#o|%#x|% x|%+x|%+o" % (255, 255, 10, -255, 0, 0, 255, 255, 8))

print("-- floats")
for v in (0.0, 1.5, -2.25, 100.0, 0.001, 12345.5, 1e-5, 3e6, -0.0):
    print("%f|%.2f|%8.3f|%-9.1f|%09.2f|%+.1f|% .1f|%e|%.2E|%g|%G|%.3g|%10.4g|" % ((v,) * 13))
print("%.0f %.0f %.0f %.0f %.0e %.1e" % (0.5, 1.5, 2.5, -0.5, 15000, 0.25))
print("%5.1f%%" % 99.5, "%f" % 10, "%e" % 3, "%g" % 100000, "%g" % 1000000, "%.10f" % 1.0, "%.20f" % 0.25)
print("%f|%F|%e|%E|%g|%5.1f|%-6f|%+f|%08.2f" % (float("inf"), float("inf"), float("-inf"), float("nan"),
                                               float("nan"), float("inf"), float("nan"), float("inf"),
                                               float("-inf")))

print("-- text")
for s in ("", "a", "hello", "with space"):
    print("[%s][%r][%8s][%-8s][%.2s][%8.3s][%-6.1s]" % (s, s, s, s, s, s, s))
print("%s|%s|%s|%s|%s" % (None, 1.5, [1, "a"], (1, 2), {"k": 1}))
print("%r|%r|%r|%r" % (None, "it's", [1, "a"], 0.5), "%s" % ((1, 2),), "%s" % [1, 2], "%s" % {"a": 1})
print("%c%c%c|%3c|%-3c|%c" % (72, "i", 33, "x", 65, 0x20AC))
print("%s and %s" % ("this", "that"), "%%s %s" % "x", "%d%%" % 50, "%%" % (), "no args" % (), "x" % {})

print("-- star widths and precisions")
for w, p in ((3, 1), (8, 2), (-8, 3)):
    print("[%*d][%-*d][%.*f][%*.*f][%*s]" % (w, 42, w, 42, abs(p), 3.14159, w, p, 2.5, w, "ab"))
print("[%.*s]" % (2, "abcdef"), "[%.*s]" % (0, "abc"))

print("-- mappings")
rec = {"name": "probe", "count": 3, "ratio": 0.125, "tags": ["a", "b"]}
print("%(name)s: %(count)03d items, ratio %(ratio).3f, tags %(tags)s" % rec)
print("%(name)-8s|%(name)8s|%(count)+d|%(ratio)e|%(name)r|%(count)x" % rec)
print("%(a)s %(a)s %(b)s" % {"a": 1, "b": 2}, "%()s" % {"": "empty key"}, "%(n)c" % {"n": 65})
print("%s" % {"k": "v"}, "%s %s" % ({"k": 1}, 2), "%(x)s" % {"x": (1, 2)}, "%(x)d" % {"x": True})

print("-- bytes")
print(b"%d|%5d|%-5d|%x|%o|%c|%c" % (5, 5, 5, 255, 8, 65, b"z"))
print(b"%s|%r|%5s|%-5s|%.1s" % (b"ab", b"cd", b"ef", b"gh", b"ijk"))
print(b"%5.1f|%e|%g|%%" % (2.25, 0.5, 100.0), b"%(k)d" % {b"k": 5}, b"%s" % b"")

print("-- errors")


def attempt(fmt, args):
    try:
        print(repr(fmt % args))
    except (TypeError, ValueError, KeyError, OverflowError) as e:
        print(repr(fmt), type(e).__name__)


for fmt, args in (("%d", "x"), ("%f", "x"), ("%x", 1.5), ("%d %d", (1,)), ("%d", (1, 2)), ("%s", ()),
                  ("%(a)s", 5), ("%(a", {"a": 1}), ("%(z)s", {"a": 1}), ("abc%", ()), ("%5", (1,)),
                  ("%.", (1,)), ("%y", 1), ("%c", "ab"), ("%c", 3.5), ("%c", ""), ("%c", 0x110000),
                  ("%*d", (5,)), ("%s %s", [1, 2]), ("%d", [1]), ("%(a)s %s", {"a": 1}),
                  (b"%c", 256), (b"%d%", 1)):
    attempt(fmt, args)
