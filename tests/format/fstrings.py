# f-strings with expressions, conversions and format specs, including specs
# with nested fields, next to the format() builtin.

x = 3.14159
n = 42
s = "hi"
w, p = 10, 3
items = [1, 2, 3]
d = {"k": 5, "name": "probe"}


class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __repr__(self):
        return "Point(%r, %r)" % (self.x, self.y)

    def __str__(self):
        return "<%s,%s>" % (self.x, self.y)


pt = Point(1.5, -2)
print(f"{x:.2f}|{n:>5}|{s!r}|{s:*^6}|{n:#x}|{x:{w}.{p}f}|{n=}|{x=:.1f}|{s=!r}")
print(f"{items[0]}{d['k']}|{n + 1}|{'yes' if n else 'no'}|{len(s)}|{[i * 2 for i in items]}|{pt.x}|{pt.y:+d}")
print(f"{{literal}}|{n:,}|{2 ** 20:,}|{-n:08d}|{n:b}|{x!s:>8}|{pt}|{pt!r}|{pt!s:>10}|")
print(f"""{n}
{s}""", f'{"quoted"}', f"{'single'!r}")
print(f"{n}" f"{s}" "plain" f"{x:.1f}", f"{n}" "{not a field}")
print(f"{n:{'>'}{w}}|{s:{w}}|{x:{w}.{p}}|{n:{w // 2}d}|{s:^{w + 2}}|")
print(f"{x:e}|{x:g}|{x:%}|{x:.0%}|{x:10.3e}|{-x:+.2f}|{x:<10.1f}|")
print(f"{ {'a': 1}['a'] }|{d['name']:>8}|{items[-1]:03d}|{items[1:]}|{(n, s)}")
total = 0
for i, (name, price) in enumerate((("tea", 2.5), ("cake", 3.25), ("jam", 1.75))):
    total += price
    print(f"{i + 1:>2}. {name:<6}{price:>7.2f}{'*' if price > 2 else '':>2}")
print(f"{'total':<10}{total:>7.2f}", f"{total / 3:.3f}", f"{total:08.3f}", f"{total * 100:,.0f}")
for width in range(3, 8, 2):
    print(f"[{s:>{width}}] [{n:^{width}}] [{x:.{width - 2}f}] [{'-' * width}]")
rows = [("alpha", 1, 0.5), ("beta", 22, 12.25), ("gamma", 333, 100.0)]
head = f"{'name':<8}{'n':>5}{'value':>9}"
print(head)
print(f"{'':-<{len(head)}}")
for name, count, value in rows:
    print(f"{name:<8}{count:>5}{value:>9.2f}")
print(f"{n!r:>6}|{s!s:<4}|{'a' 'b'}|{3 * 'ab'}|{n % 5}|{n // 5}|{-n:x}|{n:o}|{True}|{None}")
print(format(3.5), format(3.5, ""), format(42, "x"), format("a", ">3"), format(1e-7, ".2e"), format(2 ** 64, ","))
print(format(True), format(None), format([1]), format(0.5, ".20f")[:6], format(-7, "+05d"), format(1, "%"))
