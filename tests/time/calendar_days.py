# Every day of 2000-2099, at a time of day that varies, through localtime
# and back through mktime, checked against a date counted day by day; each
# year prints its length, its first day and a digest of all its fields.
# The board's clock keeps no time zone: CPython's UTC functions stand in.
import time

try:
    import calendar

    to_fields = time.gmtime
    to_seconds = calendar.timegm
except ImportError:
    to_fields = time.localtime
    to_seconds = time.mktime

LENGTHS = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)

secs = 946684800
year, month, mday, yday = 2000, 1, 1, 1
digest, first, errors = 0, None, 0
while year <= 2099:
    at = secs + (secs // 86400 * 7919) % 86400
    t = to_fields(at)
    f = tuple(t)[:8]
    if f[:3] != (year, month, mday) or f[7] != yday or to_seconds(t) != at:
        print("wrong", at, f, (year, month, mday, yday), to_seconds(t))
        errors += 1
    if first is None:
        first = f
    for v in f[3:]:
        digest = (digest * 31 + v) & 0xFFFFFF
    secs += 86400
    yday += 1
    mday += 1
    if mday > LENGTHS[month - 1] + (month == 2 and year % 4 == 0):
        mday = 1
        month += 1
        if month > 12:
            print(year, yday - 1, first, digest)
            year, month, yday, digest, first = year + 1, 1, 1, 0, None
print("errors", errors)
