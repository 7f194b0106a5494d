# Range arithmetic: lengths, indexing, slicing, membership, iteration and
# ranges whose bounds sit near or beyond the small-integer limit.
cases = [(10,), (0, 10, 3), (10, 0, -3), (5, 0), (0, -1, -1), (-5, 5, 2), (5, -5, -2),
         (3, 3), (0, 1, 100), (100, 0, -7), (-10, -20, -1), (7, 8, -1), (0, 20, 20)]
for args in cases:
    r = range(*args)
    print(args, len(r), bool(r), list(r), r.start, r.stop, r.step)

# Indexing from both ends, and the first index past either end.
r = range(0, 10, 2)
print(r[0], r[-1], r[2], r[-5], [r[i] for i in range(-len(r), len(r))])
r = range(20, 3, -4)
print(list(r), r[0], r[-1], r[1])
for i in (5, -6, 100, -100):
    try:
        print(range(0, 10, 2)[i])
    except IndexError:
        print("IndexError", i)
try:
    range(0)[0]
except IndexError:
    print("IndexError empty")

# Slicing a range gives a range with the same elements as slicing its list.
bases = [range(10), range(0, 10, 3), range(10, 0, -3), range(-4, 9, 2), range(5, 5)]
slices = [slice(None), slice(2, None), slice(None, 3), slice(1, -1), slice(None, None, -1),
          slice(None, None, 2), slice(-2, None, -3), slice(8, 1, -2), slice(-100, 100),
          slice(100, -100, -1), slice(3, 1), slice(None, None, 5), slice(-1, -3, -1)]
bad = 0
for b in bases:
    for s in slices:
        sub = b[s]
        if list(sub) != list(b)[s] or len(sub) != len(list(b)[s]):
            bad += 1
            print("mismatch", b, s, list(sub))
print("slice mismatches", bad)
print(list(range(10)[::-1]), list(range(0, 10, 2)[1:3]), list(range(10)[7:2:-2]))
print(type(range(5)[1:3]).__name__, range(10)[::-1][0], range(10)[::-1][-1])
print(list(range(100)[10:20][2:5]), list(range(100)[::3][::-2][:4]))

# Membership agrees with iteration, including values of other types.
r = range(-6, 13, 3)
print([x for x in range(-8, 15) if x in r])
print(3 in range(5), 5 in range(5), -1 in range(5), 4 in range(10, 0, -2), 3 in range(10, 0, -2))
print(2.0 in range(5), "a" in range(5), None in range(3))

# Identity, truth, iteration protocol.
r = range(3)
print(r == r, r != r, bool(range(0)), bool(range(1, 0)), bool(range(0, 1, 5)))
it = iter(range(2))
print(next(it), next(it), next(it, "done"))
print(list(reversed(range(1, 10, 3))), list(reversed(range(0))), list(reversed(range(5, 0, -2))))
print(sum(range(101)), sum(range(0, 1000, 7)), max(range(-3, 4)), min(range(9, -9, -4)))
print(list(zip(range(3), range(10, 0, -4))), list(enumerate(range(5, 8), 1)))
print(sorted(range(4), reverse=True), tuple(range(3)), [i * i for i in range(6) if i % 2])

# Errors from the constructor.
for args in [(1, 10, 0), (1.5,), ("3",), (1, 2, 3, 4), ()]:
    try:
        range(*args)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, args)
try:
    range(3)[0] = 1
except TypeError:
    print("TypeError store")

# Bounds around 2**30, the edge of small integers, and well beyond.
LIMIT = 2 ** 30
r = range(LIMIT - 3, LIMIT + 3)
print(list(r), len(r), r[0], r[-1], LIMIT in r, LIMIT + 3 in r)
r = range(-LIMIT - 2, -LIMIT + 2)
print(list(r), len(r), r[-1], -LIMIT - 1 in r)
r = range(LIMIT + 2, LIMIT - 2, -1)
print(list(r), r[1], r[-2])
r = range(0, LIMIT, LIMIT // 4)
print(list(r), len(r), r[3])
r = range(-LIMIT, LIMIT, LIMIT // 2)
print(list(r), len(r))
total = 0
for x in range(LIMIT - 5, LIMIT + 5, 2):
    total += x
print(total, total == sum(range(LIMIT - 5, LIMIT + 5, 2)))
# Bounds up to the 32-bit machine limits: lengths and elements beyond 2**31.
M = 2 ** 31 - 1
print(list(range(M - 3, M)), list(range(-M, -M + 3)), list(range(M - 4, M, 2)))
r = range(-LIMIT, LIMIT)
print(len(r), r[-1], r[LIMIT], bool(r), r[LIMIT - 1:LIMIT + 2])
r = range(-M, M, 3)
print(len(r), r[-1], r[1000:1003], list(r[-2:]), M - 1 in r[-3:], M - 2 in r[-3:])
r = range(M, -M, -1)
print(len(r), r[-1], r[::LIMIT], list(r[::LIMIT]), list(r[-3:]))
# Slices of ranges whose computed bounds pass the 32-bit limits keep their elements.
for r in (range(0, M, LIMIT), range(-M, M, LIMIT), range(0, M, 3), range(M - 1, M), range(-M, -M + 5, 2)):
    for s in (slice(None), slice(None, None, -1), slice(None, None, 2 ** 28), slice(1, None), slice(-2, None, -1)):
        sub = r[s]
        print(list(sub) if len(sub) < 10 else (len(sub), sub[0], sub[-1]), end=" ")
    print()
print(list(range(True)), list(range(False, True + True)))
for name in ("start", "stop", "step"):
    try:
        setattr(range(3), name, 5)
    except AttributeError:
        print("AttributeError store", name)
