# Integer results too large for the board's RAM fail with MemoryError at
# once, and constant expressions with such results are left to run time, so
# a function that is never called costs nothing to compile.
def never_called():
    return 10 ** 2 ** 64, 7 ** 10 ** 6, 1 << 10 ** 9, 3 ** 2 ** 40


print("compiled")


def show(label, f):
    try:
        r = f()
        print(label, r if isinstance(r, bool) or r.bit_length() < 64 else r.bit_length())
    except MemoryError:
        print(label, "MemoryError")
    except Exception as e:
        print(label, type(e).__name__, e)


show("never_called()", never_called)
n = 2 ** 64
show("10 ** n", lambda: 10 ** n)
show("7 ** 10 ** 7", lambda: 7 ** 10 ** 7)
show("2 ** (2 ** 31 - 1)", lambda: 2 ** (2 ** 31 - 1))
show("(-3) ** 2 ** 40", lambda: (-3) ** 2 ** 40)
show("(2 ** 100000) ** 100", lambda: (2 ** 100000) ** 100)
show("1 << 10 ** 9", lambda: 1 << 10 ** 9)
show("1 << 2 ** 40", lambda: 1 << 2 ** 40)
x = 1 << 3000000
show("x * x", lambda: x * x)
del x
# What stays small or fits is computed.
show("1 ** n", lambda: 1 ** n)
show("(-1) ** (n + 1)", lambda: (-1) ** (n + 1))
show("0 ** n", lambda: 0 ** n)
show("0 << n", lambda: 0 << n)
show("2 ** 100000", lambda: 2 ** 100000)
show("3 ** 2000 % 1000", lambda: 3 ** 2000 % 1000)
show("(1 << 2000) >> 1990", lambda: (1 << 2000) >> 1990)
show("2 ** -n", lambda: 2 ** -n == 0)
show("round(12345, -2 ** 31)", lambda: round(12345, -2 ** 31))
show("round(-7 ** 60, -2 ** 31)", lambda: round(-7 ** 60, -2 ** 31))
