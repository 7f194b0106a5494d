# DigitalInOut's errors: pins in use, the wrong direction, bad arguments,
# use after deinit; claims freed by deinit, the context manager and the
# finaliser.
import board
import gc
from digitalio import DigitalInOut, Direction, DriveMode, Pull


def attempt(what, f):
    try:
        r = f()
        print(what, "->", r)
    except Exception as e:
        print(what, "->", type(e).__name__, e)


a = DigitalInOut(board.LED0)
attempt("same pin", lambda: DigitalInOut(board.LED0))
attempt("alias of it", lambda: DigitalInOut(board.P0_14))
attempt("PB0 twice", lambda: (DigitalInOut(board.PB0), DigitalInOut(board.P4_0)))
attempt("not a pin", lambda: DigitalInOut(14))
attempt("no pin", lambda: DigitalInOut())
attempt("two pins", lambda: DigitalInOut(board.P0_1, board.P0_2))

# a new object is an input
attempt("set value on input", lambda: setattr(a, "value", True))
attempt("drive_mode on input", lambda: a.drive_mode)
attempt("set drive_mode on input", lambda: setattr(a, "drive_mode", DriveMode.PUSH_PULL))
a.switch_to_output()
attempt("pull on output", lambda: a.pull)
attempt("set pull on output", lambda: setattr(a, "pull", Pull.UP))
attempt("bad drive_mode", lambda: a.switch_to_output(True, 1))
attempt("bad drive_mode kw", lambda: a.switch_to_output(drive_mode=Pull.UP))
attempt("set bad drive_mode", lambda: setattr(a, "drive_mode", None))
attempt("bad direction", lambda: setattr(a, "direction", 5))
attempt("bad pull", lambda: a.switch_to_input(1))
attempt("bad pull kw", lambda: a.switch_to_input(pull=Direction.INPUT))
a.switch_to_input()
attempt("set bad pull", lambda: setattr(a, "pull", "up"))
attempt("unknown kw", lambda: a.switch_to_input(pul=None))

# after deinit everything but deinit raises; deinit twice is harmless
a.deinit()
a.deinit()
for what, f in [("value", lambda: a.value), ("set value", lambda: setattr(a, "value", 1)),
                ("direction", lambda: a.direction), ("pull", lambda: a.pull),
                ("drive_mode", lambda: a.drive_mode), ("switch_to_input", lambda: a.switch_to_input()),
                ("switch_to_output", lambda: a.switch_to_output()), ("enter", lambda: a.__enter__())]:
    attempt(what, f)
b = DigitalInOut(board.P0_14)
print("free again:", b.direction)
b.deinit()

with DigitalInOut(board.P1_1) as c:
    print("in with:", c.direction)
attempt("after with", lambda: c.value)
print("free after with:", DigitalInOut(board.P1_1).direction)


def forget():
    DigitalInOut(board.P2_2)


forget()
gc.collect()
print("free after collect:", DigitalInOut(board.P2_2).direction)

# a freed pad stops driving (port 4's pads through the MCR as well)
for name in ("P0_3", "PB0"):
    d = DigitalInOut(getattr(board, name))
    d.switch_to_output(True)
    d.deinit()
    d = DigitalInOut(getattr(board, name))
    print(name, "after deinit:", d.direction, d.pull, d.value)
    d.deinit()
