# rtc: the wall clock over the real-time counter, across month and year
# ends, calibration, bad dates, and a time source for the time module.
import rtc
import time

r = rtc.RTC()
print(r is rtc.RTC(), type(r).__name__, r.calibration)
try:
    rtc.RTC(1)
except TypeError as e:
    print("TypeError", e)

cases = [
    (2023, 12, 31, 23, 59, 59),  # year end
    (2024, 2, 28, 23, 59, 59),   # leap day next
    (2024, 2, 29, 23, 59, 59),
    (2023, 2, 28, 23, 59, 59),   # no leap day
    (2024, 4, 30, 23, 59, 59),
    (2099, 12, 31, 23, 59, 58),  # the calendar's last day
    (2000, 1, 1, 0, 0, 0),
]
for c in cases:
    r.datetime = time.struct_time(c + (0, -1, -1))
    before = r.datetime
    time.sleep(1)
    print(before[:6] == c, r.datetime[:8])

# a plain tuple does as well; the set time holds to the second
r.datetime = (2025, 6, 15, 12, 30, 0, 0, -1, -1)
print(r.datetime[:6], time.localtime()[:6] == r.datetime[:6], time.time() - 1749990600)
time.sleep(3600)
print(r.datetime[:6])

for bad in [(2024, 13, 1, 0, 0, 0, 0, -1, -1), (2024, 0, 1, 0, 0, 0, 0, -1, -1),
            (2024, 1, 0, 0, 0, 0, 0, -1, -1), (2024, 1, 32, 0, 0, 0, 0, -1, -1),
            (2023, 2, 29, 0, 0, 0, 0, -1, -1), (2024, 2, 30, 0, 0, 0, 0, -1, -1),
            (2024, 4, 31, 0, 0, 0, 0, -1, -1), (2024, 1, 1, 24, 0, 0, 0, -1, -1),
            (1999, 12, 31, 0, 0, 0, 0, -1, -1), (2100, 1, 1, 0, 0, 0, 0, -1, -1),
            (2024, 1, 1), "2024-01-01", None]:
    try:
        r.datetime = bad
        print("accepted", bad)
    except (ValueError, TypeError, OverflowError) as e:
        print(type(e).__name__, e)
print(r.datetime[:6])

try:
    r.calibration = 5
except NotImplementedError as e:
    print("NotImplementedError", e)
print(r.calibration)


class Source:
    def __init__(self):
        self.datetime = time.struct_time((2031, 7, 4, 1, 2, 3, 0, -1, -1))


rtc.set_time_source(Source())
print(time.localtime()[:6], time.time())
rtc.set_time_source(r)
print(time.localtime()[:6] == r.datetime[:6])
