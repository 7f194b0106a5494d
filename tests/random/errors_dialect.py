# The errors of the random functions, with the firmware's messages (some
# have none) and its machine-word arguments. A call that does not fail
# shows its result; the expected output comes from gen_random_exp.py's
# model, so the draws that succeed here are checked too.
import random


def shown(r):
    # A finite float exactly, as a multiple of 2**-24.
    if isinstance(r, float) and r == r and abs(r) != float("inf"):
        return "%d/2**24" % int(r * 2**24)
    return repr(r)


def show(name, f, args):
    try:
        print(name, args, "->", shown(f(*args)))
    except Exception as e:
        print(name, args, type(e).__name__, e)


random.seed(21)
for name, f, args in (
    # seed takes any int, cut to 32 bits, and nothing else.
    ("seed", random.seed, (None,)),
    ("seed", random.seed, ("x",)),
    ("seed", random.seed, (1.5,)),
    ("seed", random.seed, (-(2**100),)),
    # getrandbits: 0..32 bits.
    ("getrandbits", random.getrandbits, (-1,)),
    ("getrandbits", random.getrandbits, (33,)),
    ("getrandbits", random.getrandbits, (2**40,)),
    ("getrandbits", random.getrandbits, ("3",)),
    ("getrandbits", random.getrandbits, (0,)),
    ("getrandbits", random.getrandbits, (32,)),
    ("getrandbits", random.getrandbits, (True,)),
    # randrange without a step needs start < stop.
    ("randrange", random.randrange, (5, 5)),
    ("randrange", random.randrange, (6, 5)),
    ("randrange", random.randrange, (0,)),
    ("randrange", random.randrange, (-3,)),
    # with a step: not zero, and the range not empty.
    ("randrange", random.randrange, (0, 10, 0)),
    ("randrange", random.randrange, (10, 0, 1)),
    ("randrange", random.randrange, (0, 10, -1)),
    ("randrange", random.randrange, (5, 5, 1)),
    ("randrange", random.randrange, (5, 5, -1)),
    ("randrange", random.randrange, (5, 6, 2**31 - 1)),
    ("randrange", random.randrange, (5, 4, -(2**31))),
    # every argument is a machine word.
    ("randrange", random.randrange, (2**31,)),
    ("randrange", random.randrange, (-(2**31) - 1, 0)),
    ("randrange", random.randrange, (0, 10, 2**31)),
    ("randrange", random.randrange, (1.5,)),
    ("randrange", random.randrange, (0, "9")),
    ("randrange", random.randrange, (False, True)),
    # randint: a <= b.
    ("randint", random.randint, (3, 2)),
    ("randint", random.randint, (-(2**31), -(2**31))),
    ("randint", random.randint, (2**31, 2**31)),
    ("randint", random.randint, ("a", 1)),
    ("randint", random.randint, (0, 2.0)),
    # choice: a non-empty sequence with len() and subscripts.
    ("choice", random.choice, ([],)),
    ("choice", random.choice, ("",)),
    ("choice", random.choice, (b"",)),
    ("choice", random.choice, (range(0),)),
    ("choice", random.choice, (range(5, 5, 2),)),
    ("choice", random.choice, ({},)),
    ("choice", random.choice, (5,)),
    ("choice", random.choice, (None,)),
    ("choice", random.choice, ({7: "seven"},)),
    ("choice", random.choice, ([None],)),
    # uniform: numbers taken as floats, in either order.
    ("uniform", random.uniform, ("a", 1)),
    ("uniform", random.uniform, (0, None)),
    ("uniform", random.uniform, (2, 2)),
    ("uniform", random.uniform, (True, False)),
    ("uniform", random.uniform, (0, float("inf"))),
    ("uniform", random.uniform, (float("nan"), 1)),
):
    show(name, f, args)
