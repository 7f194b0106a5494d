# The time module where the dialect agrees with CPython: clocks, sleeping,
# struct_time, and localtime/mktime (CPython set to UTC: the board's clock
# keeps no time zone).
import time

try:
    import os

    os.environ["TZ"] = "UTC"
    time.tzset()
except (ImportError, AttributeError):  # no os, or an os without environ
    pass

# Clocks move on by the time slept.
t0, n0 = time.monotonic(), time.monotonic_ns()
print(time.sleep(0.1))
t1, n1 = time.monotonic(), time.monotonic_ns()
print(0.09 <= t1 - t0 < 0.6, 90000000 <= n1 - n0 < 600000000)
print(time.sleep(0), time.sleep(1e-9))
print(isinstance(time.monotonic(), float), isinstance(time.monotonic_ns(), int))
print(time.localtime().tm_year >= 2024, len(time.localtime()), isinstance(time.localtime(), tuple))

# struct_time: a tuple with named fields.
st = time.struct_time((2024, 2, 29, 13, 14, 15, 3, 60, 0))
print(st.tm_year, st.tm_mon, st.tm_mday, st.tm_hour, st.tm_min, st.tm_sec, st.tm_wday, st.tm_yday, st.tm_isdst)
print(st[0], st[-1], st[2:4], tuple(st), st == (2024, 2, 29, 13, 14, 15, 3, 60, 0), len(st))
print(time.struct_time([2000, 1, 1, 0, 0, 0, 5, 1, -1])[:3])

# localtime of chosen seconds and back.
for secs in [946684800, 946684799 + 86400, 951782400, 951868800, 978307199, 1709164800,
             2000000000, 2147483647, 2147483648, 4102444799]:
    t = time.localtime(secs)
    print(secs, tuple(t)[:8], int(time.mktime(t)))

# mktime folds fields that are out of range into the date.
for fields in [(2000, 1, 32), (2000, 2, 30), (2001, 2, 29), (2000, 3, 0), (2001, 3, 0), (2001, 1, 0),
               (2001, 0, 1), (1999, 13, 1), (2001, -11, 15), (2001, 25, 1), (2004, 1, 366),
               (2004, 1, 367), (2050, 7, -1000), (2010, 1, 1, 25), (2010, 1, 1, -1), (2010, 1, 1, 0, -1),
               (2010, 1, 1, 0, 0, -1), (2010, 1, 1, 0, 0, 86400 * 400), (2010, 1, 1, 0, 90000),
               (2099, 12, 31, 23, 59, 59), (2098, 13, 31, 23, 59, 59)]:
    t = fields + (0,) * (9 - len(fields))
    print(fields, int(time.mktime(t)), tuple(time.localtime(time.mktime(t)))[:6])
