# touchio.TouchIn against touchio_pads.wiring.toml: raw values and the
# threshold of an untouched pad, a pin without the resistor, pull
# choices, threshold checks, pins in use and deinit.
import board
import touchio
from digitalio import DigitalInOut, Pull


def attempt(what, f):
    try:
        r = f()
        print(what, "->", r)
    except Exception as e:
        print(what, "->", type(e).__name__, e)


t = touchio.TouchIn(board.P0_5)
print("raw", t.raw_value, "threshold", t.threshold, "value", t.value)
t.threshold = 900
print("below a lowered threshold", t.value)
t.threshold = 65535
print("threshold max", t.threshold, t.value)
for bad in (-1, 65536):
    attempt("threshold %d" % bad, lambda: setattr(t, "threshold", bad))
attempt("pin in use", lambda: touchio.TouchIn(board.P0_5))
attempt("digitalio on it", lambda: DigitalInOut(board.P0_5))
attempt("no pull-down", lambda: touchio.TouchIn(board.P0_6))
attempt("freed after the error", lambda: DigitalInOut(board.P0_6).deinit())
attempt("bad pull", lambda: touchio.TouchIn(board.P0_7, pull=1))
with touchio.TouchIn(board.P0_7, pull=Pull.DOWN) as u:
    print("second pad raw", u.raw_value)
# A plain pin with nothing on it reads low at once.
attempt("bare pin raw", lambda: touchio.TouchIn(board.P0_8).raw_value)
t.deinit()
t.deinit()
attempt("deinited", lambda: t.raw_value)
attempt("deinited threshold", lambda: setattr(t, "threshold", 5))
print("pin free again", DigitalInOut(board.P0_5) is not None)
