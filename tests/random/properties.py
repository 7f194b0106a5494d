# What any good generator gives, so CPython's random is the oracle: results
# stay in their ranges, every value of a small range comes up, the counts
# are near even, seeding repeats a sequence. The first checks run before any
# seed, on the generator as it starts.
import random


def check(name, ok):
    print(name, "ok" if ok else "FAILED")


def spread(values, lo, hi):
    # Every value lo..hi appears, none outside.
    return set(values) == set(range(lo, hi + 1))


check("unseeded randint", spread([random.randint(-3, 3) for i in range(700)], -3, 3))
check("unseeded random", all(0 <= random.random() < 1 for i in range(500)))

random.seed(2024)
check("randrange(1)", all(random.randrange(1) == 0 for i in range(50)))
check("randrange(5, 6)", all(random.randrange(5, 6) == 5 for i in range(50)))
check("randint(3, 3)", all(random.randint(3, 3) == 3 for i in range(50)))
check("randrange(10)", spread([random.randrange(10) for i in range(1000)], 0, 9))
check("randrange(-5, 5)", spread([random.randrange(-5, 5) for i in range(1000)], -5, 4))
check("randint(1, 6)", spread([random.randint(1, 6) for i in range(600)], 1, 6))

# Stepped ranges hit exactly their members, all of them.
for start, stop, step in ((10, 0, -3), (0, 10, 3), (-1, -100, -9), (100, 200, 7), (7, 8, 5), (0, 2**31 - 1, 2**30),
                          (-(2**31), 2**31 - 1, 2**31 - 1), (2**31 - 1, -(2**31), -(2**31))):
    members = set(range(start, stop, step))
    got = set(random.randrange(start, stop, step) for i in range(40 * len(members)))
    check("randrange%r" % ((start, stop, step),), got == members)

# Wide ranges: members of the range, from all over it.
for start, stop, step in ((-(2**30), 2**30, 3), (-(2**31), 2**31 - 1, 1), (2**31 - 1, -(2**31), -7)):
    got = [random.randrange(start, stop, step) for i in range(400)]
    inside = all((x - start) % step == 0 and (start <= x < stop if step > 0 else stop < x <= start) for x in got)
    lo, hi = min(start, stop), max(start, stop)
    quarter = (hi - lo) // 4
    check("wide randrange%r" % ((start, stop, step),),
          inside and min(got) < lo + quarter and max(got) > hi - quarter)
for a, b in ((-(2**31), 2**31 - 1), (-(2**30), 2**30), (0, 2**31 - 1)):
    got = [random.randint(a, b) for i in range(400)]
    quarter = (b - a) // 4
    check("wide randint%r" % ((a, b),), all(a <= x <= b for x in got) and min(got) < a + quarter and max(got) > b - quarter)

# Counts near even: 6000 draws over 6 values, each 1000 expected.
counts = [0] * 6
for i in range(6000):
    counts[random.randrange(6)] += 1
check("randrange(6) counts", all(850 < c < 1150 for c in counts))
counts = [0] * 5
for i in range(5000):
    counts[random.randint(0, 4)] += 1
check("randint(0, 4) counts", all(850 < c < 1150 for c in counts))

# getrandbits: below 2**n, and every bit of 32 set about half the time.
check("getrandbits(0)", random.getrandbits(0) == 0)
check("getrandbits bounds", all(random.getrandbits(n) < 2**n for n in range(1, 33) for i in range(30)))
ones = [0] * 32
for i in range(2000):
    r = random.getrandbits(32)
    for b in range(32):
        ones[b] += (r >> b) & 1
check("getrandbits(32) bits", all(850 < c < 1150 for c in ones))
check("getrandbits(32) unsigned", max(random.getrandbits(32) for i in range(100)) >= 2**31)

# Floats: random() in [0, 1) with its mean near 1/2; uniform between its
# bounds in either order.
values = [random.random() for i in range(4000)]
check("random range", all(0 <= x < 1 for x in values))
check("random mean", abs(sum(values) / len(values) - 0.5) < 0.02)
check("random spread", min(values) < 0.01 and max(values) > 0.99)
for a, b in ((0, 1), (10, 20), (20, 10), (-1.5, 1.5), (5, 5), (-100, -99)):
    got = [random.uniform(a, b) for i in range(300)]
    check("uniform%r" % ((a, b),), all(min(a, b) <= x <= max(a, b) for x in got))

# choice: every element comes up, through the sequence's own subscript.
for seq in ([10, 20, 30, 40, 50], "abcdef", b"xyz", range(3, 30, 4), ("only",)):
    check("choice %r" % (seq,), set(random.choice(seq) for i in range(60 * len(seq))) == set(seq))

# Seeding: the same seed repeats the sequence, a different one does not.
random.seed(77)
first = [random.getrandbits(32) for i in range(20)]
random.seed(77)
again = [random.getrandbits(32) for i in range(20)]
random.seed(78)
other = [random.getrandbits(32) for i in range(20)]
check("seed repeats", first == again)
check("seeds differ", first != other)
