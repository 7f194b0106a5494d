# DigitalInOut on every kind of pad: ports 0-3 through their GPIO blocks,
# port 4 (PB0, P4_1) through the MCR; pulls, drive modes and switching.
import board
from digitalio import DigitalInOut, Direction, DriveMode, Pull

print(Direction.INPUT, Direction.OUTPUT, DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN, Pull.UP, Pull.DOWN)

for name in ("P0_0", "P1_31", "P2_12", "P3_9", "PB0", "P4_1"):
    pin = getattr(board, name)
    d = DigitalInOut(pin)
    print(name, "new:", d.direction, d.pull)
    # an input with no one driving it reads its pull
    for pull in (Pull.UP, Pull.DOWN, None):
        d.switch_to_input(pull)
        print(" ", "pull", pull, "->", d.pull, d.value)
    d.pull = Pull.UP
    print("  set pull:", d.pull, d.value)
    # push-pull output: the latch is what reads back
    for value in (True, False):
        d.switch_to_output(value)
        print("  out", value, "->", d.direction, d.drive_mode, d.value)
    d.value = True
    print("  value=True ->", d.value)
    d.value = 0
    print("  value=0 ->", d.value)
    # open drain: high releases the line (no pull: it reads low), low drives
    d.switch_to_output(True, drive_mode=DriveMode.OPEN_DRAIN)
    print("  od True ->", d.direction, d.drive_mode, d.value)
    d.value = False
    print("  od False ->", d.direction, d.value)
    d.value = True
    print("  od released ->", d.direction, d.value)
    # back to an input: no longer open drain, and the pull applies
    d.switch_to_input(Pull.UP)
    print("  input again ->", d.direction, d.pull, d.value)
    # the drive mode changed on an output keeps its value
    d.switch_to_output(True)
    d.drive_mode = DriveMode.OPEN_DRAIN
    print("  to od ->", d.drive_mode, d.direction)
    d.drive_mode = DriveMode.PUSH_PULL
    print("  to pp ->", d.drive_mode, d.value)
    # the direction property
    d.direction = Direction.INPUT
    print("  direction=INPUT ->", d.direction, d.pull)
    d.direction = Direction.OUTPUT
    print("  direction=OUTPUT ->", d.direction, d.value, d.drive_mode)
    d.deinit()

# keyword and positional forms
d = DigitalInOut(board.P0_1)
d.switch_to_output(value=True, drive_mode=DriveMode.PUSH_PULL)
print(d.value)
d.switch_to_input(pull=Pull.DOWN)
print(d.pull)
d.switch_to_output(1)
print(d.value)
d.deinit()
