# Fixed-seed sequences of every random function. The generator, and how each
# function draws from it, are the firmware's own: the expected output comes
# from a model of them (gen_random_exp.py), not from CPython's random.
import random


def draws(f, args, count):
    return [f(*args) for i in range(count)]


# The raw 32-bit stream; a seed is taken as its low 32 bits.
for seed in (0, 1, 5, 69, 0xFFFFFFFF, -1, 2**32 + 5, -(2**40) - 5, 2**70 + 3, True, False):
    random.seed(seed)
    print("seed", seed, draws(random.getrandbits, (32,), 5))

# Seeding again restarts the sequence; getrandbits(0) uses no draw.
random.seed(12345)
first = draws(random.getrandbits, (32,), 4)
random.seed(12345)
print(random.getrandbits(0), draws(random.getrandbits, (32,), 4) == first)

# Every width: the low n bits of one draw each.
random.seed(7)
print("bits", [random.getrandbits(n) for n in range(33)])

# Ranges, from one seed, the state carrying on from case to case: narrow and
# wide ones, negative steps, counts that need more than 32 bits to compute.
random.seed(11)
for args in (
    (1,),
    (10,),
    (-5, 5),
    (5, 6),
    (0, 10, 3),
    (10, 0, -3),
    (100, 200, 7),
    (-1, -100, -9),
    (-(2**30), 2**30, 3),
    (-(2**31), 2**31 - 1),
    (2**31 - 1,),
    (0, 2**31 - 1, 2**30),
    (2**31 - 1, -(2**31), -1),
    (2**31 - 1, -(2**31), -(2**31)),
    (-(2**31), 2**31 - 1, 2**31 - 1),
):
    print("randrange", args, draws(random.randrange, args, 6))

random.seed(13)
for args in (
    (3, 3),
    (0, 1),
    (-10, 10),
    (1, 6),
    (-(2**30), 2**30),
    (-(2**31), 2**31 - 1),
    (-(2**31), 2**31 - 2),
    (0, 2**31 - 1),
    (2**31 - 1, 2**31 - 1),
):
    print("randint", args, draws(random.randint, args, 6))


class Indexed:
    # A sequence of its own: records the indexes choice asks for.
    def __init__(self):
        self.asked = []

    def __len__(self):
        return 1000

    def __getitem__(self, i):
        self.asked.append(i)
        return -i


random.seed(17)
for seq in ([10, 20, 30, 40, 50], (1.5, "x", None), "abcdef", "a\u00e9\u20ac\U0001f600", b"bytes", range(10, 100, 7), [[]]):
    print("choice", repr(seq), draws(random.choice, (seq,), 8))
ix = Indexed()
print("choice", draws(random.choice, (ix,), 5), ix.asked)

# Floats, shown exactly as integers: random() has 23 random bits.
random.seed(3)
print("random", [int(random.random() * 8388608) for i in range(10)])

# uniform(a, b) is a + (b - a) * random() rounded once. The bounds are
# binary fractions (exact in single precision), and each case is shown
# scaled by a power of two, which keeps the bits of its values. Where the
# result crosses zero, (b - a) * random() cancels against a, and only the
# one rounding of a fused multiply-add gives these digits.
random.seed(4)
for case, (a, b, scale) in enumerate((
    (0, 1, 2**24),
    (10, 20, 2**20),
    (20, 10, 2**20),
    (-1.5, 1.5, 2**40),
    (5, 5, 1),
    (1, 3, 2**22),
    (3, 1, 2**22),
    (13421773 / 2**27, 11744051 / 2**24, 2**26),
    (5033165 / 2**24, -13421773 / 2**26, 2**40),
    (100, -11744051 / 2**24, 2**40),
    (7, 10995 / 2**30, 2**21),
    (100, 100.5, 2**17),
    (1000, 1001, 2**14),
)):
    print("uniform", case, [int(random.uniform(a, b) * scale) for i in range(12)])

# One seed through every function in turn: they share one stream.
random.seed(99)
mixed = []
for i in range(6):
    mixed.append(random.getrandbits(8))
    mixed.append(random.randrange(100))
    mixed.append(random.randint(1, 6))
    mixed.append(random.choice("xyz"))
    mixed.append(int(random.random() * 8388608))
    mixed.append(int(random.uniform(0, 2) * 2**23))
print("mixed", mixed)
