# N queens: all placements of n non-attacking queens, found twice: by
# filtering the permutations of the columns (a generator, with sets of
# diagonals), and by backtracking over rows with sets of taken lines.


def permutations(items):
    n = len(items)
    if n <= 1:
        yield items[:]
        return
    for i in range(n):
        rest = items[:i] + items[i + 1:]
        for p in permutations(rest):
            yield [items[i]] + p


def queens_by_permutation(n):
    cols = list(range(n))
    found = []
    for p in permutations(cols):
        if (len(set(p[i] + i for i in cols)) == n
                and len(set(p[i] - i for i in cols)) == n):
            found.append(tuple(p))
    return found


def queens_by_backtracking(n):
    cols = set()
    diag1 = set()
    diag2 = set()
    placed = []
    count = 0

    def place(row):
        nonlocal count
        if row == n:
            count += 1
            return
        for c in range(n):
            if c in cols or row + c in diag1 or row - c in diag2:
                continue
            cols.add(c)
            diag1.add(row + c)
            diag2.add(row - c)
            placed.append(c)
            place(row + 1)
            placed.pop()
            cols.remove(c)
            diag1.remove(row + c)
            diag2.remove(row - c)

    place(0)
    return count


for rep in range(2):
    sols = queens_by_permutation(8)
    counts = [queens_by_backtracking(n) for n in range(4, 11)]
print(len(sols), sols[0], sols[-1])
print(counts)
