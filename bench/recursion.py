# Recursive calls: the Takeuchi function, towers of Hanoi, a recursive
# binary-tree build and sum, and a memo-free count of lattice paths. The
# recursion stays shallow (the board's value stack is small); the calls are
# many.


def tak(x, y, z):
    if y >= x:
        return z
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))


def hanoi(n, src, dst, via, moves):
    if n == 0:
        return 0
    count = hanoi(n - 1, src, via, dst, moves)
    moves[dst] += 1
    return count + 1 + hanoi(n - 1, via, dst, src, moves)


def build(depth, value):
    if depth == 0:
        return value
    return (build(depth - 1, value * 2), build(depth - 1, value * 2 + 1))


def tree_sum(t):
    if isinstance(t, int):
        return t
    return tree_sum(t[0]) + tree_sum(t[1])


def paths(x, y):
    if x == 0 or y == 0:
        return 1
    return paths(x - 1, y) + paths(x, y - 1)


print(tak(24, 16, 8), tak(24, 12, 6), tak(22, 14, 8))
moves = [0, 0, 0]
print(hanoi(18, 0, 2, 1, moves), moves)
print(sum(tree_sum(build(13, k)) for k in range(1, 5)))
print(paths(12, 10), paths(12, 6))
