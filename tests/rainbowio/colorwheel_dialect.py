# rainbowio.colorwheel over its whole input: the position is taken as a
# float modulo 256 (either sign), red falls to green by 85, green to blue by
# 170, blue back to red by 256, each component 3 * pos truncated and held to
# 255. The expected output comes from gen_colorwheel_exp.py's model of that
# formula in single precision.
from rainbowio import colorwheel


def rows(values, per_row=16):
    for i in range(0, len(values), per_row):
        print(" ".join("%06x" % colorwheel(v) for v in values[i : i + per_row]))


# Whole numbers over five turns of the wheel, both signs.
print("ints")
rows(list(range(-512, 768)))
# Quarter steps over one turn (exact binary fractions).
print("quarters")
rows([k / 4 for k in range(1024)])
# Just below and above where the colours hand over, and where the
# components reach 255 (3 * pos just under and over a whole number).
print("edges")
rows([
    85 - 1 / 65536, 85 + 1 / 65536, 170 - 1 / 65536, 170 + 1 / 65536,
    256 - 1 / 65536, -1 / 65536, 1 / 65536, -256 - 1 / 65536,
    1 / 3, 2 / 3, 84 + 2 / 3, 85 - 1 / 3, 169 + 2 / 3, 255 + 2 / 3,
    -0.0, 0.0, 128.5, -128.5,
])
# Far from zero: the position is reduced in float, so any finite size works
# (from 2**32 on, every float is a whole number of turns).
print("large")
rows([
    3160420, -3160420, 2**23 + 85, -(2**23) - 85, 2**24 - 86, 2**24 + 170, 2**29 + 384, -(2**29) - 384,
    2**31 - 128, -(2**31) + 128, 2**31 + 2**8 * 201, 3 * 2**40, -(3 * 2**40), 2**100, 2.0**127, -(2.0**127),
])
# Not numbers: infinities (an int too large for a float is one) and NaN
# have no position and give the blue end.
print("special")
rows([float("inf"), float("-inf"), float("nan"), 2**200, True, False])
for bad in ("x", None, [1]):
    try:
        colorwheel(bad)
    except TypeError as e:
        print("TypeError", e)
