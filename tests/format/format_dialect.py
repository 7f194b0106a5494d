# The system's own messages for malformed templates and mismatched
# arguments, and the places where its formatting rules are its own.


def fmt(template, *args, **kwargs):
    try:
        print(repr(template.format(*args, **kwargs)))
    except Exception as e:
        print("%s: %s" % (type(e).__name__, e.args[0] if e.args else ""))


def pct(template, args):
    try:
        print(repr(template % args))
    except Exception as e:
        print("%s: %s" % (type(e).__name__, e.args[0] if e.args else ""))


print("-- str.format templates")
for template in ("{", "}", "a{b", "a}b", "{0!x}", "{!a}", "{0!}", "{0!rr}", "{0!r", "{0:", "{:{}", "{{}"):
    fmt(template, "s")
fmt("{0}{}", 1, 2)
fmt("{}{0}", 1, 2)
fmt("{:{0}}", 1, 2)
fmt("{0:{}}", 1, 2)
fmt("{2}", 1, 2)
fmt("{}{}", 1)
fmt("{x}")
fmt("{x}", y=1)
fmt("{ }", 1)

print("-- fields with attributes or elements")
fmt("{0.real}", 1)
fmt("{0[0]}", [1])
fmt("{a.b}", a=1)
fmt("{a[k]}", a={"k": 1})

print("-- format specs")
fmt("{:=10}", "s")
fmt("{:+s}", "s")
fmt("{: }", "s")
fmt("{:+c}", 65)
fmt("{:x}", 1.5)
fmt("{:d}", 1.5)
fmt("{:c}", 1.5)
fmt("{:d}", "s")
fmt("{:c}", "A")
fmt("{:s}", 5)
fmt("{:b}", 2.0)
fmt("{:q}", 5)
fmt("{:5.2z}", 5.0)
fmt("{:10d}x", 5)
fmt("{:>10}", [1, 2])
fmt("{!s:>10}", [1, 2])
fmt("{:>10}", None)
fmt("{!r:>10}", None)
fmt("{:5}", 1 + 2j)
fmt("{:=5}", [1])
fmt("{!s:>8}", 1 + 2j)
fmt("{:c}", 0x110000)
fmt("{:c}", 0x20AC)
fmt("{:{:{}}}", 1, 2, 3)
fmt("{0:" * 2 + "}" * 2, 7)
fmt("{0:" * 5000 + "}" * 5000, 7)

print("-- what each kind of value allows")
for spec, value in (("5.5", 3), (".2", True), (".1c", 65), ("-c", 65), ("#c", 65), ("#", "s"), ("#s", "s"),
                    (",x", 255), ("_c", 65), (",", "s"), (",n", 1.5), (",,", 3), (",_", 3), ("_,", 3), (".f", 1.5),
                    ("+", "s")):
    fmt("{:" + spec + "}", value)
    try:
        print(repr(format(value, spec)))
    except ValueError as e:
        print("format():", e)

print("-- __format__ results")
class Five:
    def __format__(self, spec):
        return 5
fmt("{}", Five())
fmt("{:x}", Five())

print("-- numbers without a type")
fmt("[{:>7}] [{:<7}] [{:7}] [{}]", 7.0, 7.0, 2.5, 7.0)
fmt("[{:12}] [{:12}] [{}]", 1e6, 1234567.0, 1e6)
fmt("{:#g}|{:#.3f}|{:#e}|{:#x}|{:#o}", 1.0, 1.0, 1.0, 255, 8)

print("-- printf-style")
pct("%s %s", (1,))
pct("%s", (1, 2))
pct("%d %d", [1, 2])
pct("%*d", (5,))
pct("%(a)s", 5)
pct("%(a)s", (1,))
pct("%(a", {"a": 1})
pct("%(a)s %s", {"a": 1})
pct("%", ())
pct("abc%", ())
pct("%5.", (1,))
pct("%-", 1)
pct("%y", 1)
pct("ab %Y", 1)
pct("%5.1k", 1)
pct("%c", "ab")
pct("%c", "")
pct("%c", 1.5)
pct("%c", [65])
pct("%c", 0x110000)
pct("%d", "x")
pct("%f", "x")
pct("%x", 1.5)
pct("%o", 2.5)
pct("%(a(b)s", {"a(b": 3})
pct("%.3s|%s", (1.23456, 0.1))

print("-- bytes")
print(b"{}-{:>4}|{!r}".format(1, b"ab", b"x"), b"%s|%s" % (b"raw", "text"), b"%c%c" % (65, "z"))
pct(b"%s %s", (b"x",))
pct(b"%y", 1)
pct(b"%", ())

print("-- f-strings")
x = 5
w = 4
print(f"{x=}|{x=:>4}|{x=!r}|{x:{w}}|{x!r:>{w}}|")
for src in ('f"{}"', 'f"{=}"', 'f"{x!}"', 'f"{(lambda v: v)(3)}"', 'f"{3!r}"', 'f"{x!r:>4}"'):
    try:
        print(src, repr(eval(src)))
    except SyntaxError as e:
        print(src, "SyntaxError")
