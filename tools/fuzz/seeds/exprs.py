f"{a!r:>{w}} {b=}" "x" b"y"
t = (1, (2.5, "s"), ...)
while (n := n - 1):
    x[1:2, ::3] @= {k: v for k, v in d}
