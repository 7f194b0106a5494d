# The time module where the dialect differs from CPython: the printed form of
# struct_time, integer seconds, single-precision float arguments, the clock's
# years 2000-2099 and the messages.
import time


def attempt(f, *args):
    try:
        r = f(*args)
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print(r)


print(time.localtime(946684800))
print(type(time.time()).__name__, type(time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, 0))).__name__)
print(time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2000, 1, 32, 0, 0, 0, 0, 0, 0)) == time.mktime((2000, 2, 1, 0, 0, 0, 0, 0, 0)))
print(time.mktime(time.struct_time((2024, 6, 1, 12, 0, 0, 0, 0, 0))))
print(type(time.localtime(None)).__name__)

# Seconds outside 2000-01-01 .. 2099-12-31 23:59:59.
for secs in [0, -1, 946684799, 4102444800, 2**64, -2**64]:
    attempt(time.localtime, secs)
# Floats are single precision, truncated to whole seconds.
for secs in [1e9, 946684800.0, 2e9 + 0.75, float("inf"), float("nan")]:
    attempt(time.localtime, secs)
attempt(time.localtime, "x")
attempt(time.localtime, 1, 2)

# The year after folding must lie in 2000-2099; huge fields fold at once.
for t in [(1999, 12, 31, 0, 0, 0, 0, 0, 0), (2000, -400, 1, 0, 0, 0, 0, 0, 0), (2100, 1, 1, 0, 0, 0, 0, 0, 0),
          (2099, 12, 31, 23, 59, 60, 0, 0, 0), (70000, 1, 1, 0, 0, 0, 0, 0, 0), (4464, 1, 1, 0, 0, 0, 0, 0, 0),
          (2000, 1, 2**31 - 1, 0, 0, 0, 0, 0, 0), (2000, 1, -2**31, 0, 0, 0, 0, 0, 0),
          (2000, 2**31 - 1, 1, 0, 0, 0, 0, 0, 0), (2000, 1, 1, 2**31 - 1, 2**31 - 1, 2**31 - 1, 0, 0, 0),
          (2000, 1, 1, 0, 0, 2**31 - 1, 0, 0, 0), (2070, 1, 1, 0, 0, -2**31, 0, 0, 0),
          (2000, 2**31, 1, 0, 0, 0, 0, 0, 0)]:
    attempt(time.mktime, t)
# The argument: a tuple or struct_time of 9 items.
for t in [[2000, 1, 1, 0, 0, 0, 0, 0, 0], (2000, 1, 1), (2000, 1, 1, 0, 0, 0, 0, 0, 0, 0), 5,
          (2000, 1.5, 1, 0, 0, 0, 0, 0, 0), (2000, 1, 1, 0, 0, 0, "x", None, 1.5)]:
    attempt(time.mktime, t)

# struct_time: one tuple or list of 9 items.
attempt(time.struct_time, (1, 2, 3))
attempt(time.struct_time, list(range(10)))
attempt(time.struct_time, 5)
attempt(time.struct_time)
attempt(lambda: time.struct_time(seq=(1,) * 9))
st = time.struct_time((2000, 1, 1, 0, 0, 0, 5, 1, -1))
print(st, st == time.localtime(946684800))
try:
    st.tm_year = 1
except AttributeError as e:
    print("AttributeError:", e)

# sleep: seconds >= 0 within the delay's range.
start = time.monotonic()
time.sleep(0.0004)
print(time.monotonic() - start < 0.05)
for secs in [-1, -0.001, float("nan"), float("inf"), 4294967.5, 1e10, 10**20, "1", None]:
    attempt(time.sleep, secs)
