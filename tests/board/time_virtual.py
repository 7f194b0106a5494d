# In virtual time a long sleep is a jump of the clock.
import time

t = time.monotonic()
time.sleep(3600)
print(int(time.monotonic() - t))
# a sleep never ends early
for ms in (1, 2, 7, 1000):
    t = time.monotonic_ns()
    time.sleep(ms / 1000)
    took = time.monotonic_ns() - t
    print(ms, ms * 1000000 <= took < ms * 1000000 + 1000000)
