# Exit callbacks run like programs: an exception in one is reported on the
# console with its traceback (CPython writes "Exception ignored" on standard
# error) and the others still run; SystemExit in one ends only that one. The
# program's own uncaught exception is reported first (standard error here)
# and leaves the exit status at 1.
import atexit


def fails():
    print("fails")
    raise ValueError("in a callback")


def exits():
    print("exits")
    raise SystemExit(5)


def interrupted():
    raise KeyboardInterrupt


def takes_one(x):
    print("takes_one", x)


count = []


def counted(i):
    count.append(i)
    if i == 0:
        print("counted", len(count), count[:3], count[-3:])


atexit.register(print, "last of all")
for i in range(200):  # the array moves many times
    atexit.register(counted, i)
atexit.register(takes_one, 1, 2)  # the call itself fails at exit
atexit.register(interrupted)
atexit.register(exits)
atexit.register(fails)
print("end of program")
raise RuntimeError("uncaught")
