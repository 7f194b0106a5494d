# Sequence unpacking: tuples and lists taken apart into names, swaps,
# starred targets and unpacking in for-loop heads, in tight loops.


def unpack_tuples(loops):
    t = (1, 2, 3, 4, 5, 6, 7, 8, 9, 10)
    total = 0
    for _ in range(loops):
        a, b, c, d, e, f, g, h, i, j = t
        a, b, c, d, e, f, g, h, i, j = t
        a, b, c, d, e, f, g, h, i, j = t
        a, b, c, d, e, f, g, h, i, j = t
        a, b, c, d, e, f, g, h, i, j = t
        total += a + j
    return total


def unpack_lists(loops):
    lst = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]
    total = 0
    for _ in range(loops):
        a, b, c, d, e, f, g, h, i, j = lst
        a, b, c, d, e, f, g, h, i, j = lst
        a, b, c, d, e, f, g, h, i, j = lst
        a, b, c, d, e, f, g, h, i, j = lst
        a, b, c, d, e, f, g, h, i, j = lst
        total += b * i
    return total


def swaps(loops):
    a, b, c = 1, 2, 3
    for _ in range(loops):
        a, b = b, a
        b, c = c, b
        a, b, c = c, a, b
        a, c = c, a
    return a * 100 + b * 10 + c


def starred(loops):
    data = (5, 4, 3, 2, 1, 0)
    total = 0
    for _ in range(loops):
        first, *middle, last = data
        head, *tail = middle
        total += first + last + head + len(tail)
    return total


def pairs_in_loops(rows):
    pairs = [(i, i * 2, i * 3) for i in range(rows)]
    total = 0
    for _ in range(20):
        for x, y, z in pairs:
            total += x - y + z
        for i, (x, y, z) in enumerate(pairs):
            total += i & 1
    return total


print(unpack_tuples(400000), unpack_lists(400000))
print(swaps(400000), starred(200000), pairs_in_loops(10000))
