#!/usr/bin/env python3
"""Writes the .exp files of the rainbowio tests.

    tests/rainbowio/gen_colorwheel_exp.py

CPython has no rainbowio: each *_dialect.py test of this folder runs here
under CPython with `rainbowio` replaced by a model of the firmware's
colorwheel, which works in single precision as the firmware does (the
helpers for that come from tests/random/gen_random_exp.py).
"""
import importlib.util
import math
import os
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("gen_random_exp", os.path.join(HERE, "..", "random", "gen_random_exp.py"))
sp = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sp)
f32 = sp.f32


def component(pos):
    """3 * pos truncated and held to 0..255; a NaN counts as 0."""
    v = f32(3 * pos)
    if v >= 255:
        return 255
    return int(v) if v > 0 else 0


def colorwheel(n):
    pos = sp.float_arg(n)
    whole = f32(pos / 256)
    whole = float(math.trunc(whole)) if math.isfinite(whole) else whole
    pos = f32(pos - f32(whole * 256))
    if pos < 0:
        pos = f32(pos + 256)
    if pos < 85:
        up = component(pos)
        return (255 - up) << 16 | up << 8
    if pos < 170:
        up = component(f32(pos - 85))
        return (255 - up) << 8 | up
    up = component(f32(pos - 170))
    return up << 16 | (255 - up)


def main():
    mod = types.ModuleType("rainbowio")
    mod.colorwheel = colorwheel
    for name in sorted(os.listdir(HERE)):
        if name.endswith("_dialect.py"):
            path = os.path.join(HERE, name)
            with open(path[:-3] + ".exp", "w", encoding="utf-8") as f:
                f.write(sp.run_with_module(path, "rainbowio", mod))
    return 0


if __name__ == "__main__":
    sys.exit(main())
