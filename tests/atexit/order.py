# Exit callbacks: run when the program ends, the last registered first, with
# their arguments; unregistering disables every registration of a function,
# also from inside a callback; registrations made while they run do not run.
import atexit


def show(*args, **kwargs):
    print("show", args, sorted(kwargs.items()))


def first():
    print("first")


def second():
    print("second")
    atexit.unregister(first)  # not run any more, though registered before


def late():
    print("late")


def registers_more():
    print("registers_more")
    for i in range(20):
        atexit.register(late)


print(atexit.register(first) is first)
atexit.register(show, 1, 2, key="value", other=3)
atexit.register(first)
atexit.register(second)
atexit.register(show, "twice")
atexit.register(show)
atexit.unregister(show)  # both registrations
atexit.register(show, "again")
atexit.register(registers_more)
print(atexit.unregister(late))  # never registered: nothing happens
try:
    atexit.register(42)
except TypeError:
    print("TypeError")
print("end of program")
